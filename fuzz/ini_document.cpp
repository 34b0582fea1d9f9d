// INI files come from disk, the previous generation's included: any bytes
// must parse without harm, a written document must read back the same, and a
// written value must come back as it was and leave every other value alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/IniDocument.h"
#include "platform/TextConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CIniDocument document = CIniDocument::Parse(bytes);
    const std::string written = document.Serialize();
    if (CIniDocument::Parse(written).Serialize() != written)
        std::abort();

    (void)document.GetInt("Preferences", "key05", 7);
    (void)document.GetStruct("Preferences", "key13", 92);
    const auto before = document.FindRawValue("Preferences", "key05");
    const std::string other = before ? std::string(*before) : std::string("<none>");

    // The first bytes give a value, with line breaks and all.
    std::wstring value = Utf8ToWide(bytes.substr(0, 64));
    if (!document.SetString("Preferences", "key57", value))
        std::abort();
    const CIniDocument reread = CIniDocument::Parse(document.Serialize());
    for (auto& c : value) {
        if (c == L'\r' || c == L'\n' || c == L'\0')
            c = L' ';
    }
    if (reread.GetString("Preferences", "key57", L"", 1000) != value)
        std::abort();
    const auto after = reread.FindRawValue("Preferences", "key05");
    if ((after ? std::string(*after) : std::string("<none>")) != other)
        std::abort();
    return 0;
}
