/*
 * Reads and builds the small pieces of the sync protocol: size limits, numbers sent as text,
 * discovery datagrams, host name answers, file names and command words. The free functions keep no
 * state and turn bad input away with an empty result or false. CCommandTokenizer does keep state:
 * Feed adds bytes to its buffer, and Next or TakeRest takes them out.
 */
#include "phonesync/SyncFraming.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ProgramSettings.h"

std::uint32_t MaxSyncFileSize(SyncFileKind kind)
{
    constexpr std::uint32_t kMiB = 1024 * 1024;
    switch (kind) {
    case SyncFileKind::PhoneDatabase:
    case SyncFileKind::XmlDocument:
        return 64 * kMiB;
    case SyncFileKind::Attachment:
        // Compared in 64 bits before the cast, so a large setting is cut to the maximum instead of
        // wrapping to a small number.
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(GetProgramSettings()->phoneAttachmentCap, kMaxAnnouncedFileSize));
    case SyncFileKind::Icon:
        return kMiB;
    }
    return 0;
}

namespace {

std::string_view UpToZero(std::string_view text)
{
    const auto zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

std::string_view AsText(std::span<const std::uint8_t> bytes)
{
    return UpToZero(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::uint32_t> ParseSizeText(std::string_view text, std::uint32_t maximum)
{
    text = UpToZero(text);
    // Nine digits give at most 999999999, which fits 32 bits, so the loop cannot overflow. Leading
    // zeros count towards the nine.
    if (text.size() > 9 || !AllDigits(text))
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > maximum)
        return std::nullopt;
    return value;
}

bool ContainsKeyword(std::span<const std::uint8_t> datagram, std::string_view keyword)
{
    // An empty keyword would be found in every datagram.
    return !keyword.empty() && AsText(datagram).find(keyword) != std::string_view::npos;
}

std::optional<std::uint16_t> ParseAndroidReplyPort(std::span<const std::uint8_t> datagram)
{
    const std::string_view text = AsText(datagram);
    const auto bar = text.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = text.substr(bar + 1);
    // Five digits reach at most 99999, so the range can be checked after the loop. "x|5000" gives
    // 5000, while a second bar or a trailing space is refused as not a digit.
    if (digits.size() > 5 || !AllDigits(digits))
        return std::nullopt;
    std::uint32_t port = 0;
    for (const char c : digits)
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

namespace {

// Copies the text into the field, leaving room for its zero byte.
void PutField(std::uint8_t* field, std::size_t size, std::string_view text)
{
    // A 30-byte field takes 29 characters at most. The zero byte itself is not written: the
    // callers pass arrays that start out all zero. `size` must not be 0.
    const std::size_t count = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), count);
}

} // namespace

std::array<std::uint8_t, kIPhoneAnswerSize> BuildIPhoneAnswer(std::string_view fullHostName)
{
    std::array<std::uint8_t, kIPhoneAnswerSize> answer{};
    PutField(answer.data(), 256, UpToZero(fullHostName));
    // The fields lie end to end: 256 bytes from 0, then 30 from 256 and 30 from 286, which makes
    // 316 bytes in all.
    PutField(answer.data() + 256, 30, "8");
    PutField(answer.data() + 286, 30, "10");
    return answer;
}

std::array<std::uint8_t, kHostNameAnswerSize> BuildHostNameAnswer(std::string_view hostName)
{
    std::array<std::uint8_t, kHostNameAnswerSize> answer{};
    PutField(answer.data(), answer.size(), UpToZero(hostName));
    return answer;
}

std::optional<std::string> SafeSyncFileName(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return std::nullopt;
    for (const char c : name) {
        // As a signed char, a byte from 0x80 up would be negative and fail the test for control
        // characters; unsigned, UTF-8 names pass.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f)
            return std::nullopt;
    }
    return std::string(name);
}

bool IsAcceptedSyncFileName(SyncFileKind kind, std::string_view name)
{
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto stemOf = [&](std::string_view extension) -> std::optional<std::string_view> {
        // A name that is only the extension is refused, so a stem has at least one character and
        // front() below is valid.
        if (name.size() <= extension.size() || !name.ends_with(extension))
            return std::nullopt;
        return name.substr(0, name.size() - extension.size());
    };
    switch (kind) {
    case SyncFileKind::PhoneDatabase:
        return name == kPhoneDatabaseFileName;
    case SyncFileKind::Attachment: {
        const auto stem = stemOf(".tfa");
        // Lower case only: "1a2f.tfa" is accepted, "1A2F.tfa" is not.
        return stem && stem->size() <= 8 && std::all_of(stem->begin(), stem->end(), isHex);
    }
    case SyncFileKind::Icon: {
        const auto stem = stemOf(".png");
        // "120.png" is accepted, "0120.png" and "0.png" are not, so a number has one spelling
        // only.
        return stem && stem->size() <= 10 && stem->front() != '0' && std::all_of(stem->begin(), stem->end(), isDigit);
    }
    case SyncFileKind::XmlDocument:
        break;
    }
    return SafeSyncFileName(name).has_value();
}

CCommandTokenizer::CCommandTokenizer(std::vector<std::string> words) : m_words(std::move(words))
{
    // An empty word would match any buffer and take nothing from it, so Next would return it
    // without end.
    std::erase_if(m_words, [](const std::string& word) { return word.empty(); });
    // The longest word wins where one is the start of another.
    std::sort(m_words.begin(), m_words.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

void CCommandTokenizer::Feed(std::string_view bytes)
{
    // Bytes beyond kMaxBuffered are dropped. The inner minimum keeps the subtraction from going
    // below zero.
    const std::size_t room = kMaxBuffered - std::min(kMaxBuffered, m_buffer.size());
    m_buffer.append(bytes.substr(0, room));
}

bool CCommandTokenizer::WaitsForMore() const
{
    if (m_buffer.empty())
        return false;
    return std::any_of(m_words.begin(), m_words.end(), [&](const std::string& word) {
        // True when the buffer is a proper start of some word: "AB" waits for "ABC", but "ABC" and
        // "AX" do not.
        return word.size() > m_buffer.size() && word.compare(0, m_buffer.size(), m_buffer) == 0;
    });
}

std::optional<std::string> CCommandTokenizer::Next()
{
    if (m_buffer.empty())
        return std::nullopt;
    for (const auto& word : m_words) {
        if (m_buffer.starts_with(word)) {
            m_buffer.erase(0, word.size());
            return word;
        }
    }
    // Asked only after no whole word matched. The bytes stay buffered for the next Feed.
    if (WaitsForMore())
        return std::nullopt;
    // No word can begin this way, so everything buffered comes out as one piece and does not block
    // later commands.
    return TakeRest();
}

std::string CCommandTokenizer::TakeRest()
{
    return std::exchange(m_buffer, {});
}
