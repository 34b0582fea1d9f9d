#include "phonesync/SyncSocket.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h> // glibc's tcp_info lacks the peer's window; never with <netinet/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/FileLog.h"
#include "platform/ProgramSettings.h"
#include "platform/UniqueFd.h"

namespace {

thread_local std::optional<std::chrono::steady_clock::time_point> t_syncDeadline;
thread_local SyncTimeouts t_syncTimeouts;

// What is left of the call's time, never beyond the whole sync's deadline;
// rounded up, so that a wait ends at its deadline, not just before it.
int WaitMilliseconds(std::chrono::steady_clock::time_point callDeadline)
{
    auto deadline = callDeadline;
    if (t_syncDeadline)
        deadline = std::min(deadline, *t_syncDeadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

bool WaitFor(int socket, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd entry{socket, events, 0};
        const int wait = WaitMilliseconds(deadline);
        if (wait <= 0)
            return false;
        const int ready = ::poll(&entry, 1, wait);
        if (ready > 0)
            return true; // errors and hang-ups show in the following call
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// The file to send and its size; an empty descriptor when it cannot be opened
// or is too large to announce in nine digits.
CUniqueFd OpenForSending(const std::filesystem::path& path, off_t& size)
{
    CUniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    size = file ? ::lseek(file.Get(), 0, SEEK_END) : -1;
    if (size < 0 || size > off_t(kMaxAnnouncedFileSize) || ::lseek(file.Get(), 0, SEEK_SET) != 0) {
        LogPrintf("Phone sync: cannot open the file to send");
        size = 0;
        file.Reset();
    }
    return file;
}

} // namespace

void SetThreadSyncLimits(SyncTimeouts timeouts)
{
    t_syncTimeouts = timeouts;
    t_syncDeadline = std::chrono::steady_clock::now() + timeouts.session;
}

void ClearThreadSyncLimits()
{
    t_syncTimeouts = {};
    t_syncDeadline.reset();
}

SyncTimeouts ThreadSyncTimeouts()
{
    return t_syncTimeouts;
}

CSyncDeadlineScope::CSyncDeadlineScope(std::chrono::milliseconds span) : m_before(t_syncDeadline)
{
    const auto limit = std::chrono::steady_clock::now() + span;
    t_syncDeadline = t_syncDeadline ? std::min(*t_syncDeadline, limit) : limit;
}

CSyncDeadlineScope::~CSyncDeadlineScope()
{
    t_syncDeadline = m_before;
}

SyncSocket::SyncSocket(int socket, SyncTimeouts timeouts, FileAck ack, Ownership ownership)
    : m_socket(socket), m_ownership(ownership), m_timeouts(timeouts), m_ack(ack), m_tokenizer({"OK"})
{
}

SyncSocket::~SyncSocket()
{
    Close();
}

void SyncSocket::SetKnownWords(std::vector<std::string> words)
{
    words.emplace_back("OK");
    m_tokenizer = CCommandTokenizer(std::move(words));
}

void SyncSocket::Fail()
{
    m_failed = true;
    m_tokenizer.TakeRest();
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void SyncSocket::Close()
{
    if (m_socket < 0)
        return;
    ::shutdown(m_socket, SHUT_RDWR);
    if (m_ownership == Ownership::Owned)
        ::close(m_socket);
    m_socket = -1;
}

bool SyncSocket::SendAll(const void* data, std::size_t size)
{
    if (m_socket < 0 || m_failed)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + m_timeouts.io;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (!WaitFor(m_socket, POLLOUT, deadline)) {
            Fail();
            return false;
        }
        const ssize_t sent = ::send(m_socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (sent <= 0) {
            Fail();
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::size_t SyncSocket::ReceiveSome(void* data, std::size_t size)
{
    if (m_socket < 0 || m_failed || size == 0)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + m_timeouts.io;
    for (;;) {
        if (!WaitFor(m_socket, POLLIN, deadline)) {
            Fail();
            return 0;
        }
        const ssize_t got = ::recv(m_socket, data, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0) {
            Fail();
            return 0;
        }
        return static_cast<std::size_t>(got);
    }
}

bool SyncSocket::ReceiveExactly(void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const std::size_t got = ReceiveSome(bytes, size);
        if (got == 0)
            return false;
        bytes += got;
        size -= got;
    }
    return true;
}

bool SyncSocket::SendText(std::string_view text)
{
    return SendAll(text.data(), text.size());
}

std::string SyncSocket::ReceiveText(std::size_t size)
{
    if (size < 2)
        return {};
    std::array<char, 1024> buffer;
    for (;;) {
        if (auto message = m_tokenizer.Next()) {
            if (message->size() > size - 1)
                message->resize(size - 1);
            return *message;
        }
        const std::size_t want = std::min(buffer.size(), size - 1);
        const std::size_t got = ReceiveSome(buffer.data(), want);
        if (got == 0)
            return m_tokenizer.TakeRest(); // an unfinished word is no word
        m_tokenizer.Feed(std::string_view(buffer.data(), got));
    }
}

bool SyncSocket::ReceiveReply(std::string_view expected)
{
    // A reply split over two segments is read whole; one that came with the
    // previous message already waits in the tokenizer.
    for (;;) {
        if (const auto message = m_tokenizer.Next()) {
            if (*message == expected)
                return true;
            Fail();
            return false;
        }
        std::array<char, 64> buffer;
        const std::size_t need = m_tokenizer.Empty() ? std::min(expected.size(), buffer.size()) : 1;
        if (need == 0 || !ReceiveExactly(buffer.data(), need))
            return false;
        m_tokenizer.Feed(std::string_view(buffer.data(), need));
    }
}

bool SyncSocket::SendFile(const std::filesystem::path& path)
{
    off_t size = 0;
    const CUniqueFd file = OpenForSending(path, size);
    if (!file) {
        Fail();
        return false;
    }
    if (!SendText(path.filename().string()) || !ReceiveReply("OK"))
        return false;
    if (!SendText(std::to_string(size)) || !ReceiveReply("OK"))
        return false;
    const auto ackChunk = [this] { return m_ack != FileAck::EveryChunk || ReceiveReply("OK"); };
    if (!SendContent(file.Get(), size, ackChunk))
        return false;
    return m_ack == FileAck::EveryChunk || ReceiveReplyAfterContent("OK", size);
}

SyncSocket::SendProgress SyncSocket::ReadSendProgress() const
{
    int queued = 0;
    tcp_info info{};
    socklen_t size = sizeof info;
    SendProgress progress;
    if (::ioctl(m_socket, SIOCOUTQ, &queued) == 0)
        progress.unacknowledged = queued;
    if (::getsockopt(m_socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0)
        progress.window = long(info.tcpi_snd_wnd);
    return progress;
}

bool SyncSocket::ReceiveReplyAfterContent(std::string_view expected, off_t size)
{
    if (m_socket < 0 || m_failed)
        return false;
    // However the phone behaves, its answer comes within this or the sync
    // ends: a peer that trickles acknowledgements, keeps growing its window
    // or stops reading cannot hold the sync, yet a slow phone has time in
    // proportion to the file.
    const auto budget =
        m_timeouts.afterFile + std::chrono::milliseconds(static_cast<long long>(size) * 1000 /
                                                         std::max<std::uint32_t>(m_timeouts.slowestPhoneRate, 1));
    const auto deadline = std::chrono::steady_clock::now() + budget;
    const auto left = [deadline] {
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                        std::chrono::milliseconds(0));
    };
    // While the phone acknowledges more of our bytes, or then offers more
    // room than it did since, it is still reading our file and its answer is
    // yet to come. A legitimate window does not shrink without taking bytes,
    // so one that only moves back and forth counts for nothing.
    SendProgress before = ReadSendProgress();
    long widest = before.window;
    while (m_tokenizer.Empty() && left().count() > 0) {
        pollfd entry{m_socket, POLLIN, 0};
        const auto now = std::chrono::steady_clock::now();
        const int wait = WaitMilliseconds(std::min(now + m_timeouts.io, now + left()));
        if (wait <= 0 || ::poll(&entry, 1, wait) != 0)
            break; // the answer, a hang-up, an error or the sync's end: the read below tells
        const SendProgress after = ReadSendProgress();
        if (after.unacknowledged < before.unacknowledged)
            widest = after.window;
        else if (after.window > widest)
            widest = after.window;
        else
            break; // nothing moved for a whole wait: the usual time-out follows, within the bound
        before = after;
    }
    bool answered = false;
    {
        const CSyncDeadlineScope bound(left());
        answered = ReceiveReply(expected);
    }
    if (!answered && left().count() == 0)
        LogPrintf("Phone sync: no answer from the phone within %.1f s of sending a file of %lld bytes; the sync "
                  "ends",
                  std::chrono::duration<double>(budget).count(), static_cast<long long>(size));
    return answered;
}

bool SyncSocket::SendContent(int file, off_t size, const std::function<bool()>& ackChunk)
{
    std::array<char, kChunk> chunk;
    off_t left = size;
    while (left > 0) {
        const ssize_t got = ::read(file, chunk.data(), std::min<off_t>(left, kChunk));
        if (got <= 0) {
            Fail(); // the file shrank under us
            return false;
        }
        if (!SendAll(chunk.data(), static_cast<std::size_t>(got)) || !ackChunk())
            return false;
        left -= got;
    }
    return true;
}

bool SyncSocket::ReceiveFile(const std::filesystem::path& path, SyncFileKind kind)
{
    return ReceiveSizedFile(path, kind, 49, m_ack == FileAck::EveryChunk);
}

bool SyncSocket::ReceiveSizedFile(const std::filesystem::path& path, SyncFileKind kind, std::size_t sizeBuffer,
                                  bool ackEveryChunk)
{
    m_leftOut = false;
    std::array<char, 64> text;
    const std::size_t got = ReceiveSome(text.data(), std::min(text.size(), sizeBuffer - 1));
    const std::string_view sizeText(text.data(), got);
    auto size = ParseSizeText(sizeText, MaxSyncFileSize(kind));
    // A phone may hold an attachment larger than we keep: it is left out of
    // this sync, not the whole sync refused at every run.
    if (!size && kind == SyncFileKind::Attachment && (size = ParseSizeText(sizeText, kMaxAnnouncedFileSize))) {
        LogPrintf("Phone sync: the phone's attachment of %u bytes is larger than a phone sync carries; it is left out",
                  static_cast<unsigned>(*size));
        m_leftOut = true;
    }
    if (!size) {
        LogPrintf("Phone sync: the phone announced a file size that is malformed or too large");
        Fail();
        return false;
    }
    if (!SendText("OK"))
        return false;
    return ReceiveContent(m_leftOut ? std::filesystem::path() : path, *size, ackEveryChunk);
}

bool SyncSocket::ReceiveContent(const std::filesystem::path& path, std::uint32_t size, bool ackEveryChunk)
{
    const bool keep = !path.empty();
    std::filesystem::path partial = path;
    partial += ".part";
    CUniqueFd file(keep ? ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1);
    if (keep && !file) {
        LogPrintf("Phone sync: cannot create the received file");
        Fail();
        return false;
    }
    const auto failed = [&] {
        file.Reset();
        std::error_code ignored;
        if (keep)
            std::filesystem::remove(partial, ignored);
        Fail();
        return false;
    };
    std::array<char, kChunk> chunk;
    std::uint32_t left = size;
    while (left > 0) {
        const std::size_t want = std::min<std::uint32_t>(left, kChunk);
        // A chunk acknowledged on its own arrives whole before the answer.
        const bool whole = ackEveryChunk ? ReceiveExactly(chunk.data(), want) : true;
        const std::size_t got = ackEveryChunk ? (whole ? want : 0) : ReceiveSome(chunk.data(), want);
        if (got == 0)
            return failed();
        if (keep && ::write(file.Get(), chunk.data(), got) != static_cast<ssize_t>(got))
            return failed();
        left -= static_cast<std::uint32_t>(got);
        // The last chunk is answered only after the check for excess bytes:
        // once answered, the phone's next message may arrive at once.
        if (ackEveryChunk && left > 0 && !SendText("OK"))
            return failed();
    }
    // The phone waits for our answer now; bytes already here are more than
    // it announced. Not so after an empty file acknowledged per chunk: with
    // nothing to answer, the phone may have gone on already.
    char extra;
    if (!(ackEveryChunk && size == 0) && ::recv(m_socket, &extra, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
        LogPrintf("Phone sync: the phone sent more bytes than it announced");
        return failed();
    }
    if (keep) {
        if (::fsync(file.Get()) != 0)
            return failed();
        file.Reset();
        std::error_code error;
        std::filesystem::rename(partial, path, error);
        if (error)
            return failed();
    }
    // An empty file has no chunk to answer when each chunk is answered.
    return (ackEveryChunk && size == 0) || SendText("OK");
}

bool CWP7Transport::SendField(std::string_view text, std::size_t size)
{
    std::string field(size, '\0');
    text = text.substr(0, size - 1);
    std::copy(text.begin(), text.end(), field.begin());
    return SendAll(field.data(), field.size()) && ReceiveShortReply();
}

bool CWP7Transport::ReceiveShortReply()
{
    char reply[2];
    return ReceiveExactly(reply, sizeof reply);
}

bool CWP7Transport::SendCode(int code)
{
    if (code < 0 || code > 99999999)
        return false;
    char text[9];
    std::snprintf(text, sizeof text, "%08d", code);
    return SendAll(text, 8);
}

bool CWP7Transport::SendName(std::string_view name)
{
    return SendField(name, 260);
}

bool CWP7Transport::SendCount(std::uint32_t count)
{
    return SendField(std::to_string(count), 10);
}

bool CWP7Transport::SendFile(const std::filesystem::path& path)
{
    off_t size = 0;
    const CUniqueFd file = OpenForSending(path, size);
    if (!file) // announced as empty, as the phone expects
        return SendField("0", 10) && ReceiveShortReply();
    if (!SendField(std::to_string(size), 10))
        return false;
    if (!SendContent(file.Get(), size, [this] { return ReceiveShortReply(); }))
        return false;
    return ReceiveShortReply();
}

bool CWP7Transport::ReceiveFile(const std::filesystem::path& path, SyncFileKind kind)
{
    std::uint64_t maximum = MaxSyncFileSize(kind);
    if (kind == SyncFileKind::XmlDocument)
        maximum = std::min(maximum, GetProgramSettings()->phoneXmlCap);
    std::array<char, 32> text;
    const std::size_t got = ReceiveSome(text.data(), text.size() - 1);
    if (got == 0)
        return false;
    m_leftOut = false;
    const std::string_view sizeText(text.data(), got);
    auto size = ParseSizeText(sizeText, static_cast<std::uint32_t>(maximum));
    if (!size && kind == SyncFileKind::Attachment && (size = ParseSizeText(sizeText, kMaxAnnouncedFileSize))) {
        LogPrintf("Phone sync: the phone's attachment of %u bytes is larger than a phone sync carries; it is left out",
                  static_cast<unsigned>(*size));
        m_leftOut = true;
    }
    if (!size) {
        LogPrintf("Phone sync: the phone announced a file size that is malformed or too large");
        return false;
    }
    return SendText("OK") && ReceiveContent(m_leftOut ? std::filesystem::path() : path, *size, false);
}
