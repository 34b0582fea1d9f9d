#pragma once

#include <cstdint>
#include <filesystem>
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

// After a sync: a line in the log per record (its DUID only) and one notice
// to the person, posted to the window thread, naming the records by title
// (looked up in `records`). Nothing happens for an empty list.
void ReportLeftOutAttachments(const std::string& peer, const std::vector<std::int32_t>& duids,
                              const CRecordList& records);
