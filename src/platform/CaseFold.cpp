/*
 * Maps capitals to small letters, one character to one, so that texts differing only in case
 * become equal once both are folded. It uses fixed ranges for ASCII, Latin, Greek and Cyrillic and
 * does not depend on the locale; characters outside them come back unchanged. The string versions
 * apply this to each character and keep the length.
 */
#include "platform/CaseFold.h"

namespace {

// Letters in alternating capital/small pairs: the capital at `parity`.
bool InPairs(wchar_t c, wchar_t first, wchar_t last, unsigned parity)
{
    // With parity 0, 0x100 is a capital and 0x101 its small letter, which must not match or it
    // would be moved on to 0x102.
    return c >= first && c <= last && (static_cast<unsigned>(c) & 1u) == parity;
}

} // namespace

wchar_t FoldAsciiCase(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 0x20) : c;
}

wchar_t FoldCase(wchar_t c)
{
    if (c < 0x80)
        return FoldAsciiCase(c);
    if (c < 0x100) {
        if (c == 0xB5) // micro sign
            return 0x3BC;
        // 0xD7 is the multiplication sign, amid the letters.
        return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? static_cast<wchar_t>(c + 0x20) : c;
    }
    if (c < 0x180) {
        if (c == 0x178)
            return 0xFF;
        if (c == 0x17F) // long s
            return L's';
        // The parity changes between ranges because 0x138 and 0x149 stand without a partner. The
        // dotted and dotless i, 0x130 and 0x131, are left out too and stay unchanged.
        if (InPairs(c, 0x100, 0x12F, 0) || InPairs(c, 0x132, 0x137, 0) || InPairs(c, 0x139, 0x148, 1) ||
            InPairs(c, 0x14A, 0x177, 0) || InPairs(c, 0x179, 0x17E, 1))
            return static_cast<wchar_t>(c + 1);
        return c;
    }
    if (c >= 0x370 && c < 0x400) {
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB))
            return static_cast<wchar_t>(c + 0x20);
        switch (c) {
        case 0x386:
            return 0x3AC;
        case 0x388:
        case 0x389:
        case 0x38A:
            return static_cast<wchar_t>(c + 0x25);
        case 0x38C:
            return 0x3CC;
        case 0x38E:
        case 0x38F:
            return static_cast<wchar_t>(c + 0x3F);
        case 0x3C2: // final sigma
            return 0x3C3;
        default:
            return c;
        }
    }
    if (c >= 0x400 && c < 0x530) {
        if (c < 0x410)
            return static_cast<wchar_t>(c + 0x50);
        if (c < 0x430)
            return static_cast<wchar_t>(c + 0x20);
        // Its small letter closes the block instead of following it, which makes the capitals from
        // 0x4C1 to 0x4CE odd.
        if (c == 0x4C0)
            return 0x4CF;
        if (InPairs(c, 0x460, 0x481, 0) || InPairs(c, 0x48A, 0x4BF, 0) || InPairs(c, 0x4C1, 0x4CE, 1) ||
            InPairs(c, 0x4D0, 0x52F, 0))
            return static_cast<wchar_t>(c + 1);
    }
    return c;
}

std::wstring FoldCase(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        c = FoldCase(c);
    return out;
}

std::wstring FoldAsciiCase(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        c = FoldAsciiCase(c);
    return out;
}
