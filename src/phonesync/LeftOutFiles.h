#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CRecordList;

// Attachments larger than a phone sync carries (the program setting
// `phoneAttachmentCap`) stay out of it both ways: the desktop never sends a
// file it would refuse to take back, and a phone's larger file is taken off
// the wire and dropped, so the rest of the sync goes on.

// The DUID an attachment file's name ("<hex>.tfa") stands for; 0 for another name.
std::int32_t DuidOfAttachmentName(const std::string& name);

// A file of that folder the desktop would not send.
bool IsTooLargeForPhones(const std::filesystem::path& file);

// The notice that names the records whose attachments were left out.
std::wstring LeftOutAttachmentsText(const std::vector<std::wstring>& titles);

// The notices about left-out attachments, one at a time: syncs that end
// while a notice waits for the window thread join it, and those that end
// while one is on screen make at most one more, shown after it closes and
// naming only records it did not name. So syncs while the person is away
// leave one notice, not one per sync.
class CLeftOutNotices {
public:
    struct Record {
        std::string key; // the record's UID, or its DUID when it was not found
        std::wstring title;
    };

    // From any thread; true when records wait to be shown (a show is due).
    bool Add(const std::vector<Record>& records);
    // On the window thread: shows what waits, with `show` taking the titles
    // (a modal notice), then again while more came meanwhile. Returns at once
    // when a notice is already on screen; its closing shows what came.
    void ShowPending(const std::function<void(const std::vector<std::wstring>&)>& show);

private:
    static bool Holds(const std::vector<Record>& list, const std::string& key);

    std::mutex m_mutex;
    std::vector<Record> m_waiting;
    std::vector<Record> m_onScreen;
    bool m_showing = false;
};

// After a sync: a line in the log per record (its DUID only) and the notice
// to the person, posted to the window thread through the process's
// CLeftOutNotices, naming the records by title (looked up in `records`).
// Nothing happens for an empty list.
void ReportLeftOutAttachments(const std::string& peer, const std::vector<std::int32_t>& duids,
                              const CRecordList& records);
