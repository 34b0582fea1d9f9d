#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

// Remembers a digest of the last text our copy commands put on the
// clipboard, so that clearing (after a time, at lock and at exit) empties
// it only while it still holds our text, never what the person copied
// elsewhere. Safe from any thread.
class CClipboardGuard {
public:
    static CClipboardGuard& Get();

    // Copy commands call this with the text they put on the clipboard.
    void Register(std::wstring_view text);
    void Forget();
    // True when `current` is the text registered last.
    bool HoldsOurText(std::wstring_view current) const;
    // After the preferences' time (key84; none when 0) `clear` runs on the
    // window thread, unless another text was registered meanwhile: each
    // copy gets its full time.
    void ClearLater(std::function<void()> clear);

private:
    using Digest = std::array<std::uint8_t, 32>;
    static Digest DigestOf(std::wstring_view text);

    mutable std::mutex m_mutex;
    std::optional<Digest> m_digest;
    std::uint64_t m_registered = 0;
};
