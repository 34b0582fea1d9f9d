#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/Exchange.h"

class CBlowfish;

// The decisions of the export and import password dialogs, without windows.

inline constexpr int kMsgPasswordsDiffer = 10;
inline constexpr int kMsgWeakExportPassword = 11;
inline constexpr int kMsgPasswordFieldEmpty = 75;
// Password edits hold at most this many characters.
inline constexpr std::size_t kExchangePasswordLength = 32;

// The export password dialog: a text export (with "Include Attachments") or
// a protected archive.
class ExportPasswordModel {
public:
    explicit ExportPasswordModel(bool archiveMode) : m_archive(archiveMode) {}

    std::wstring Caption() const { return m_archive ? L"Export STWX" : L"Export TWX"; }
    std::wstring Text() const
    {
        return m_archive ? L"Enter a password for this STWX file." : L"Enter a password for this TWX file.";
    }
    bool ShowsIncludeAttachments() const { return !m_archive; }
    // 0 when accepted, else the message to show: 10 (they differ), 75
    // (empty), 11 (one character, or one repeated), checked in that order.
    static int Validate(std::wstring_view password, std::wstring_view confirm);
    // After Validate accepted: what the dialog hands back; the attachments
    // flag only outside archive mode.
    ExportPasswordChoice Choice(std::wstring password, bool includeAttachments) const
    {
        return {std::move(password), includeAttachments && !m_archive};
    }

private:
    bool m_archive;
};

// The import password dialog: checks the typed password against the file
// before the import goes on.
class ImportPasswordModel {
public:
    // A protected archive: its header's second and third fields, the item
    // text (for the check of short check values) and whether it comes from
    // the same account ("Overwrite same records" is shown, unticked).
    static ImportPasswordModel ForArchive(std::string encipheredKey, std::string checkValue, std::string items,
                                          bool sameAccount);
    // A text export: the whole file text.
    static ImportPasswordModel ForText(std::string text);
    ~ImportPasswordModel();
    ImportPasswordModel(ImportPasswordModel&&) noexcept;
    ImportPasswordModel& operator=(ImportPasswordModel&&) noexcept;

    // Replaces the prompt only with a text that is not empty.
    void SetPrompt(const std::wstring& prompt);
    const std::wstring& Prompt() const { return m_prompt; }
    std::wstring Caption() const;
    bool ShowsOverwrite() const { return m_sameAccount; }

    // OK pressed: 0 when the password opens the file (the outputs are then
    // set), 85 for an empty password (no check made), 12 when refused.
    int Accept(std::wstring_view password, bool overwriteTicked);

    // Outputs after Accept gave 0.
    const std::string& ArchiveKey() const { return m_archiveKey; }
    bool Overwrite() const { return m_overwrite; }
    // The key that opened a text export (the program then deciphers with it).
    std::unique_ptr<CBlowfish> TakeKey();

private:
    ImportPasswordModel() = default;

    bool m_archive = false;
    bool m_sameAccount = false;
    std::string m_encipheredKey;
    std::string m_checkValue;
    std::string m_text;
    std::wstring m_prompt = L"Please enter the password for this twx file.";
    std::string m_archiveKey;
    bool m_overwrite = false;
    std::unique_ptr<CBlowfish> m_key;
};

// The prompt after which the dialog's caption becomes "Import your Tarnwick data".
inline constexpr wchar_t kPreviousVersionPrompt[] =
    L"Please enter your password again to import your data from the previous version of Tarnwick.";
