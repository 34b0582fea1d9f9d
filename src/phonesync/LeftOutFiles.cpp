#include "phonesync/LeftOutFiles.h"

#include <algorithm>
#include <system_error>

#include "items/Record.h"
#include "items/RecordList.h"
#include "phonesync/SyncFraming.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"

std::int32_t DuidOfAttachmentName(const std::string& name)
{
    if (!IsAcceptedSyncFileName(SyncFileKind::Attachment, name))
        return 0;
    return static_cast<std::int32_t>(std::stoul(name.substr(0, name.find('.')), nullptr, 16));
}

bool IsTooLargeForPhones(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return !error && size > MaxSyncFileSize(SyncFileKind::Attachment);
}

std::wstring LeftOutAttachmentsText(const std::vector<std::wstring>& titles)
{
    std::wstring text = L"The attachments of these records are larger than a phone sync carries; they were left out "
                        L"of this sync:";
    for (const auto& title : titles)
        text += L"\n" + title;
    return text;
}

void ReportLeftOutAttachments(const std::string& peer, const std::vector<std::int32_t>& duids,
                              const CRecordList& records)
{
    if (duids.empty())
        return;
    std::vector<std::int32_t> sorted = duids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::wstring> titles;
    for (const auto duid : sorted) {
        LogPrintf("Phone sync with %s: the attachment of record %d is larger than a phone sync carries; it was left "
                  "out",
                  peer.c_str(), duid);
        const CRecord* record = records.FindByDUID(duid);
        titles.push_back(record != nullptr ? record->GetFieldValue(0).GetText() : L"record " + std::to_wstring(duid));
    }
    GetDispatcher()->Post([text = LeftOutAttachmentsText(titles)] {
        if (const auto ui = GetUIServices())
            (void)ui->ShowMessageText(text, L"Tarnwick Vault", UIButtons::Ok);
    });
}
