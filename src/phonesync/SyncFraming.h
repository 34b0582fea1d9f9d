#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The pure part of the phone sync wire: everything here judges bytes that a
// phone sent, so it is bounded and never trusts a length it was told.

// What a received file is; each kind has its own largest size. An
// attachment's is the program setting `phoneAttachmentCap`, which bounds what
// we send as well: a file goes to a phone only if it could come back.
enum class SyncFileKind { PhoneDatabase, XmlDocument, Attachment, Icon };
std::uint32_t MaxSyncFileSize(SyncFileKind kind);
// Nine digits: the most a size text can announce.
inline constexpr std::uint32_t kMaxAnnouncedFileSize = 999999999;

// A size text: decimal digits only, one to nine of them, no sign or space,
// read up to the first zero byte; nullopt when malformed or above `maximum`.
std::optional<std::uint32_t> ParseSizeText(std::string_view text, std::uint32_t maximum);

// The datagram read as text up to its first zero byte holds the keyword.
bool ContainsKeyword(std::span<const std::uint8_t> datagram, std::string_view keyword);

// The port after the first "|" of an Android search: digits only up to a zero
// byte or the end, 1 to 65535; nullopt otherwise.
std::optional<std::uint16_t> ParseAndroidReplyPort(std::span<const std::uint8_t> datagram);

constexpr std::size_t kIPhoneAnswerSize = 316;
constexpr std::size_t kHostNameAnswerSize = 100;
// Fields zero-terminated and zero-padded; a too long name is cut.
std::array<std::uint8_t, kIPhoneAnswerSize> BuildIPhoneAnswer(std::string_view fullHostName);
std::array<std::uint8_t, kHostNameAnswerSize> BuildHostNameAnswer(std::string_view hostName);

// A file name from a phone as a plain name inside our folder: no folder
// parts, no ".", "..", control bytes or more than 255 bytes; nullopt otherwise.
std::optional<std::string> SafeSyncFileName(std::string_view name);

// The only names a phone may give the files of each list: the database
// "TarnwickDataBase.db", attachments "<1 to 8 lower-case hex digits>.tfa",
// icons "<decimal number without leading zero, up to 10 digits>.png". Plain
// names only, so nothing lands outside the folder it is received into.
bool IsAcceptedSyncFileName(SyncFileKind kind, std::string_view name);
inline constexpr char kPhoneDatabaseFileName[] = "TarnwickDataBase.db";
// What one list of files from a phone may hold at most (the number of files
// is the program setting `phoneFilesPerListCap`).
inline constexpr std::uint64_t kMaxSyncBytesPerList = std::uint64_t(1) << 30;

// Splits what arrived on the known words: a buffer that starts with one of
// them gives that word and keeps the rest for the next message, so two
// replies in one segment are read as two. Any other text is one message as a
// whole. A buffer that is only the start of a known word waits for more.
class CCommandTokenizer {
public:
    explicit CCommandTokenizer(std::vector<std::string> words);

    void Feed(std::string_view bytes);
    // The next message, or nullopt when none is complete yet.
    std::optional<std::string> Next();
    // The buffer may still become a known word.
    bool WaitsForMore() const;
    // Gives up waiting: what is buffered, as it stands.
    std::string TakeRest();
    bool Empty() const { return m_buffer.empty(); }
    // Never lets a peer grow it without bound.
    static constexpr std::size_t kMaxBuffered = 4096;

private:
    std::vector<std::string> m_words;
    std::string m_buffer;
};
