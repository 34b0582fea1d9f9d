#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

// Remembers a digest of the last text our copy commands put on the
// clipboard, so that clearing at exit (or after a time) empties it only
// while it still holds our text, never what the person copied elsewhere.
// Safe from any thread.
class CClipboardGuard {
public:
    static CClipboardGuard& Get();

    // Copy commands call this with the text they put on the clipboard.
    void Register(std::wstring_view text);
    void Forget();
    // True when `current` is the text registered last.
    bool HoldsOurText(std::wstring_view current) const;

private:
    using Digest = std::array<std::uint8_t, 32>;
    static Digest DigestOf(std::wstring_view text);

    mutable std::mutex m_mutex;
    std::optional<Digest> m_digest;
};
