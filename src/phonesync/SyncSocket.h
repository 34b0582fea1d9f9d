#pragma once

#include <chrono>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "phonesync/SyncFraming.h"

// Time limits of the phone sync connections; tests shorten them.
struct SyncTimeouts {
    // Every single receive or send.
    std::chrono::milliseconds io{30000};
    // A whole sync, from the accepted connection to its end.
    std::chrono::milliseconds session{30 * 60 * 1000};
    // The phone's answer to our version: a connection that stays silent frees
    // the platform's listener after this.
    std::chrono::milliseconds firstReply{5000};
    // How long a sync waits while another phone's sync merges the vault.
    std::chrono::milliseconds mergeWait{10 * 60 * 1000};
    // How long one sync may keep the vault's merge, from taking it to its end.
    std::chrono::milliseconds mergeHold{10 * 60 * 1000};
    // After the last bytes of a file are handed to the network, how long a
    // phone that answers once per file may take to read them and answer:
    // this much, plus a second for every `slowestPhoneRate` bytes of the file.
    std::chrono::milliseconds afterFile{2 * 60 * 1000};
    std::uint32_t slowestPhoneRate = 64 * 1024;
};

// The limits of the session the calling thread runs: the listener sets them
// before it runs a session on its own thread; every receive and send waits no
// longer than the whole sync's deadline. Without them (the default) each call
// has only its own time-out.
void SetThreadSyncLimits(SyncTimeouts timeouts);
void ClearThreadSyncLimits();
// The time-outs set for this thread, else the defaults.
SyncTimeouts ThreadSyncTimeouts();

// Brings the calling thread's sync deadline forward to at most `span` from
// now while it lives; the deadline before it holds again after.
class CSyncDeadlineScope {
public:
    explicit CSyncDeadlineScope(std::chrono::milliseconds span);
    ~CSyncDeadlineScope();
    CSyncDeadlineScope(const CSyncDeadlineScope&) = delete;
    CSyncDeadlineScope& operator=(const CSyncDeadlineScope&) = delete;

private:
    std::optional<std::chrono::steady_clock::time_point> m_before;
};

// One connected phone with bare text commands and files in 4096-byte chunks.
// Every wait is bounded; a failure leaves the socket shut down, so every later
// call fails at once and the session reaches its end. A session's socket is
// borrowed: the listener closes it after the session, so a stop never shuts
// down a descriptor number that was closed and reused meanwhile.
class SyncSocket {
public:
    enum class FileAck { EveryChunk, OncePerFile };
    enum class Ownership { Owned, Borrowed };

    SyncSocket(int socket, SyncTimeouts timeouts, FileAck ack = FileAck::EveryChunk,
               Ownership ownership = Ownership::Owned);
    virtual ~SyncSocket();
    SyncSocket(const SyncSocket&) = delete;
    SyncSocket& operator=(const SyncSocket&) = delete;

    // The words a command or reply can be; two of them arriving in one
    // segment are read one at a time.
    void SetKnownWords(std::vector<std::string> words);

    // Sends every byte of the text, no terminator.
    [[nodiscard]] bool SendText(std::string_view text);
    // One message of at most size-1 bytes; empty on failure or time-out.
    std::string ReceiveText(std::size_t size);
    // Reads exactly the expected reply (such as "OK") to its length.
    [[nodiscard]] bool ReceiveReply(std::string_view expected);

    // Name, size and content with their acknowledgements.
    [[nodiscard]] bool SendFile(const std::filesystem::path& path);
    // The size text and content of a file whose name the caller received.
    // Written beside the target and renamed over it only when complete: an
    // early end, a wrong size or excess bytes leave no file. An attachment
    // larger than we keep is taken off the wire and left out, so the rest of
    // the sync goes on (LastFileLeftOut tells).
    [[nodiscard]] bool ReceiveFile(const std::filesystem::path& path, SyncFileKind kind);
    bool LastFileLeftOut() const { return m_leftOut; }

    // Shuts the connection down both ways and closes it when owned.
    void Close();
    bool IsOpen() const { return m_socket >= 0; }
    int Get() const { return m_socket; }

    static constexpr std::size_t kChunk = 4096;

protected:
    // Bytes already received beyond the message being read.
    [[nodiscard]] bool ReceiveExactly(void* data, std::size_t size);
    [[nodiscard]] bool SendAll(const void* data, std::size_t size);
    // One receive of at most `size` bytes; 0 on end, failure or time-out.
    std::size_t ReceiveSome(void* data, std::size_t size);
    [[nodiscard]] bool SendContent(int file, off_t size, const std::function<bool()>& ackChunk);
    // The size text in one receive of at most sizeBuffer-1 bytes, "OK", then
    // the content.
    [[nodiscard]] bool ReceiveSizedFile(const std::filesystem::path& path, SyncFileKind kind, std::size_t sizeBuffer,
                                        bool ackEveryChunk);
    // An empty path: the content is read and dropped.
    [[nodiscard]] bool ReceiveContent(const std::filesystem::path& path, std::uint32_t size, bool ackEveryChunk);
    // The phone's one answer after a whole file of `size` bytes: the phone
    // may still be taking bytes that wait in the buffers when the last send
    // returns, so the wait goes on while it does, up to the `afterFile` bound.
    [[nodiscard]] bool ReceiveReplyAfterContent(std::string_view expected, off_t size);
    // Our bytes the phone has not acknowledged, and the room it offers for
    // more (0 where the socket does not tell).
    struct SendProgress {
        long unacknowledged = 0;
        long window = 0;
    };
    virtual SendProgress ReadSendProgress() const;
    void Fail();

    int m_socket;
    Ownership m_ownership;
    SyncTimeouts m_timeouts;
    FileAck m_ack;
    // Set by the first failure: nothing more is read or sent, not even bytes
    // that had already arrived.
    bool m_failed = false;
    bool m_leftOut = false;
    CCommandTokenizer m_tokenizer;
};

// Android: the same wire with one acknowledgement per file.
class CWiFiSyncServer : public SyncSocket {
public:
    CWiFiSyncServer(int socket, SyncTimeouts timeouts, Ownership ownership = Ownership::Owned)
        : SyncSocket(socket, timeouts, FileAck::OncePerFile, ownership)
    {
    }
};

// Windows Phone 7: fixed-size fields and 8-byte result codes.
class CWP7Transport : public SyncSocket {
public:
    CWP7Transport(int socket, SyncTimeouts timeouts, Ownership ownership = Ownership::Owned)
        : SyncSocket(socket, timeouts, FileAck::EveryChunk, ownership)
    {
    }

    [[nodiscard]] bool SendCode(int code);
    [[nodiscard]] bool SendName(std::string_view name);
    [[nodiscard]] bool SendCount(std::uint32_t count);
    // A file that cannot be opened goes as size "0" with its two replies.
    [[nodiscard]] bool SendFile(const std::filesystem::path& path);
    // A size that is malformed or over the kind's limit is refused before any
    // content is read; the connection stays open for the code that tells the
    // phone why.
    [[nodiscard]] bool ReceiveFile(const std::filesystem::path& path, SyncFileKind kind);

    // The attachment folder of the exchange that follows a sync.
    std::filesystem::path m_attachmentFolder;

private:
    [[nodiscard]] bool SendField(std::string_view text, std::size_t size);
    // The phone's short answer after a field or chunk: up to 2 bytes.
    [[nodiscard]] bool ReceiveShortReply();
};
