/*
 * Decides whether a picked file may be attached and holds the row's state until the form saves.
 * Attaching runs from the click hook through the chooser to the size checks, and the state changes
 * only after the last check, so a cancelled or refused choice leaves an earlier pending file in
 * place. Attaching and deleting both go through SetValue, which clears the pending path and the
 * changed mark, so these are set after it.
 */
#include "records/AttachmentRowModel.h"

#include <system_error>

#include "exchange/ImportLimits.h"
#include "exchange/TextFields.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "platform/UIServices.h"

namespace {

constexpr int kMessageTooLarge = 24;
constexpr int kMessageConfirmDelete = 3;

} // namespace

void TellAttachmentBeyondBackups()
{
    LogPrintf("Attach: the file is beyond what a backup carries (%llu bytes); not attached",
              static_cast<unsigned long long>(AttachmentFileCap()));
    std::wstring text = kAttachmentBeyondBackupsText;
    // The text must contain "%s": without it find returns npos and replace throws
    // std::out_of_range.
    text.replace(text.find(L"%s"), 2, GroupedNumber(AttachmentFileCap()));
    GetUIServices()->ShowMessageText(text, L"Tarnwick Vault", UIButtons::Ok);
}

void CAttachmentRowModel::SetValue(const std::wstring& name)
{
    m_name = name;
    m_pending.clear();
    m_changed = false;
}

bool CAttachmentRowModel::AttachFile()
{
    if (m_hooks.clicked)
        m_hooks.clicked();
    const std::optional<std::filesystem::path> chosen = m_hooks.chooseFile ? m_hooks.chooseFile() : std::nullopt;
    if (!chosen)
        return false;
    // A size that cannot be read must not pass as 0 bytes: the file may be
    // anything (a device, a folder, gone).
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(*chosen, error);
    const std::uintmax_t size = regular ? std::filesystem::file_size(*chosen, error) : 0;
    // A folder yields no error, only a false `regular`, while a failing file_size sets only
    // `error`, so both are tested.
    if (!regular || error) {
        LogPrintf("attachment size not readable: %s", error.message().c_str());
        GetUIServices()->ShowMessageText(kAttachmentUnreadableText, L"Tarnwick Vault", UIButtons::Ok);
        return false;
    }
    if (size > kAttachmentSizeLimit) {
        ShowMessage(kMessageTooLarge);
        return false;
    }
    if (!BackupsCarryAttachment(size)) {
        TellAttachmentBeyondBackups();
        return false;
    }
    SetValue(PathToWide(chosen->filename()));
    m_pending = *chosen;
    m_changed = true;
    return true;
}

bool CAttachmentRowModel::DeleteAttachment()
{
    if (m_hooks.clicked)
        m_hooks.clicked();
    if (!AskYesNo(kMessageConfirmDelete))
        return false;
    SetValue(std::wstring());
    // Tells a deletion from a row that never had an attachment, as the name is empty in both.
    m_changed = true;
    return true;
}
