/*
 * Recognizes attachments above the size a phone sync carries and tells the person which records
 * they belong to. ReportLeftOutAttachments turns DUIDs into keys and titles on the calling thread,
 * queues them in one process-wide CLeftOutNotices and posts a show to the dispatcher. That object
 * moves records from waiting to on screen under its mutex, which links the threads that add with
 * the one that shows.
 */
#include "phonesync/LeftOutFiles.h"

#include <algorithm>
#include <system_error>

#include "items/Record.h"
#include "items/RecordList.h"
#include "items/Uid.h"
#include "phonesync/SyncFraming.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"

std::int32_t DuidOfAttachmentName(const std::string& name)
{
    if (!IsAcceptedSyncFileName(SyncFileKind::Attachment, name))
        return 0;
    // The part before the first dot is read in base 16: 1F gives 31, and FFFFFFFF wraps to -1. The
    // name check comes first because stoul throws on text without digits.
    return static_cast<std::int32_t>(std::stoul(name.substr(0, name.find('.')), nullptr, 16));
}

bool IsTooLargeForPhones(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file whose size cannot be read does not count as too large.
    return !error && size > MaxSyncFileSize(SyncFileKind::Attachment);
}

std::wstring LeftOutAttachmentsText(const std::vector<std::wstring>& titles)
{
    std::wstring text = L"The attachments of these records are larger than a phone sync carries; they are left out "
                        L"of phone syncs:";
    for (const auto& title : titles)
        text += L"\n" + title;
    return text;
}

bool CLeftOutNotices::Holds(const std::vector<Record>& list, const std::string& key)
{
    return std::any_of(list.begin(), list.end(), [&key](const Record& record) { return record.key == key; });
}

bool CLeftOutNotices::Add(const std::vector<Record>& records)
{
    std::lock_guard lock(m_mutex);
    for (const auto& record : records) {
        // m_waiting grows inside this loop, so a key that occurs twice in the same call is queued
        // once.
        if (Holds(m_waiting, record.key) || Holds(m_onScreen, record.key))
            continue;
        m_waiting.push_back(record);
    }
    // A post dropped at shutdown leaves records waiting: asking again is
    // harmless, as a show finds nothing to do once they were shown.
    return !m_waiting.empty();
}

void CLeftOutNotices::ShowPending(const std::function<void(const std::vector<std::wstring>&)>& show)
{
    std::unique_lock lock(m_mutex);
    // A second call comes from the notice's own event loop.
    if (m_showing)
        return;
    while (!m_waiting.empty()) {
        // Add checks this list too, so a sync that ends during the notice does not queue the same
        // records again.
        m_onScreen = std::move(m_waiting);
        m_waiting.clear();
        std::vector<std::wstring> titles;
        for (const auto& record : m_onScreen)
            titles.push_back(record.title);
        m_showing = true;
        // The lock is released while the notice is open. Otherwise Add would block the sync
        // threads, and a nested ShowPending on this thread would wait for a mutex it already
        // holds.
        lock.unlock();
        show(titles);
        lock.lock();
        m_showing = false;
        // From here on a later sync may announce the same records again.
        m_onScreen.clear();
    }
}

namespace {

CLeftOutNotices& ProcessNotices()
{
    static CLeftOutNotices notices;
    return notices;
}

} // namespace

void ReportLeftOutAttachments(const std::string& peer, const std::vector<std::int32_t>& duids,
                              const CRecordList& records)
{
    if (duids.empty())
        return;
    // Duplicates go, so each record gets one log line and one title: 7, 3, 7 becomes 3, 7.
    std::vector<std::int32_t> sorted = duids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<CLeftOutNotices::Record> left;
    for (const auto duid : sorted) {
        LogPrintf("Phone sync with %s: the attachment of record %d is larger than a phone sync carries; it was left "
                  "out",
                  peer.c_str(), duid);
        // Titles are taken now, so the posted call does not depend on the record list still
        // existing.
        const CRecord* record = records.FindByDUID(duid);
        if (record != nullptr)
            left.push_back({UidToHexString(record->GetUid()), record->GetFieldValue(0).GetText()});
        else
            left.push_back({"duid " + std::to_string(duid), L"record " + std::to_wstring(duid)});
    }
    if (!ProcessNotices().Add(left))
        return;
    GetDispatcher()->Post([] {
        ProcessNotices().ShowPending([](const std::vector<std::wstring>& titles) {
            if (const auto ui = GetUIServices())
                (void)ui->ShowMessageText(LeftOutAttachmentsText(titles), L"Tarnwick Vault", UIButtons::Ok);
        });
    });
}
