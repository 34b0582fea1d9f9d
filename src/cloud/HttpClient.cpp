/*
 * Moves requests and replies between the program and an https server through libcurl. The request
 * methods each build a fresh CTransfer inside Guarded, which turns exceptions into a transport
 * failure with an empty reply. The constructor sets limits and TLS options; a Perform method adds
 * the body and goes through Run, which checks the address, performs the exchange and maps curl's
 * code in Finish. Meanwhile the callbacks collect the headers, then put the body into the reply
 * text or a temporary zip file. Afterwards the method reads the collected headers and works out
 * its result.
 */
#include "cloud/HttpClient.h"

#include <curl/curl.h>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "cloud/HttpReply.h"
#include "session/SessionState.h"
#include "platform/FileLog.h"
#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"
#include "platform/UniqueFd.h"

namespace {

// Header text beyond this is not the service's: the transfer fails.
constexpr std::size_t kMaxHeaderText = 64 * 1024;

// One deleter type serves the four kinds of curl object; the pointer type picks the matching free
// function.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_mime* form) const { curl_mime_free(form); }
};
using CurlForm = std::unique_ptr<curl_mime, CurlDeleter>;
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;

struct Limits {
    std::uint64_t cap;
    long timeoutMs;
};

// Sync and zip replies share the transfer time-out and differ in their cap. Zip leaves the switch
// so that the closing return also covers a value outside the enumeration.
Limits LimitsFor(const ProgramSettings& settings, ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::Json:
        return {settings.jsonReplyCap, settings.jsonTimeoutMs};
    case ReplyKind::SyncData:
        return {settings.syncReplyCap, settings.transferTimeoutMs};
    case ReplyKind::Zip:
        break;
    }
    return {settings.zipReplyCap, settings.transferTimeoutMs};
}

// The caller's block, one entry per line as built. curl's own Accept and
// Expect lines are removed, and with `noDefaultType` its form content type
// when the block has no type of its own; it adds only Host (and a length
// when the block has none).
CurlList HeaderList(const std::string& block, bool noDefaultType)
{
    bool hasType = false;
    curl_slist* list = nullptr;
    // curl_slist_append copies the text and returns null on failure, with the old list intact.
    // `list` is replaced only on success, so the catch block can still free what was built.
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr)
            throw std::bad_alloc();
        list = grown;
    };
    std::size_t start = 0;
    try {
        while (start < block.size()) {
            // For "A:1", CR, LF, "B:2" the line feed is at 4, so the first piece is "A:1" with its
            // CR, which is then dropped. The next search starts at 5, finds nothing and takes the
            // rest, "B:2".
            auto end = block.find('\n', start);
            if (end == std::string::npos)
                end = block.size();
            std::string line = block.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A zero would cut the line short in curl's copy; such a line is
            // not the caller's header.
            if (!line.empty() && line.find('\0') == std::string::npos) {
                append(line);
                // 13 is the length of "Content-Type:" with its colon. Case is ignored, as header
                // names may be written either way.
                hasType |= line.size() >= 13 && strncasecmp(line.c_str(), "Content-Type:", 13) == 0;
            }
            start = end + 1;
        }
        // A name with nothing after the colon tells curl to leave out its own header of that name.
        append("Accept:");
        append("Expect:");
        if (noDefaultType && !hasType)
            append("Content-Type:");
    } catch (...) {
        curl_slist_free_all(list);
        throw;
    }
    return CurlList(list);
}

// One transfer: its handle, its limits and where the reply goes.
class CTransfer {
public:
    // Sets what the exchanges have in common. The Perform methods add the rest, so a transfer
    // built here is not ready to run by itself.
    CTransfer(ReplyKind kind, std::string& reply) : m_reply(reply)
    {
        const auto settings = GetProgramSettings();
        const Limits limits = LimitsFor(*settings, kind);
        m_cap = limits.cap;
        // A download's text reply is a document, not an archive.
        m_textCap = kind == ReplyKind::Zip ? settings->syncReplyCap : limits.cap;
        m_handle.reset(curl_easy_init());
        if (!m_handle)
            throw std::bad_alloc();
        CURL* h = m_handle.get();
        // Emptied first, because Finish logs the buffer even when curl wrote no message into it.
        m_error[0] = '\0';
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_error);
        // Keeps curl from using signals for its time-outs, which does not go together with
        // transfers on several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        // A redirect comes back as the reply itself, so the body and the session's headers are not
        // sent on to another address.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings->cloudCaFile.empty())
            curl_easy_setopt(h, CURLOPT_CAINFO, settings->cloudCaFile.c_str());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings->connectTimeoutMs);
        // Less than one byte per second over stallSeconds ends the transfer, so a stalled
        // connection need not last until the overall time-out.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings->stallSeconds);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.timeoutMs);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CTransfer::OnHeader);
        // curl keeps the bare pointer, so this object must stay at its address while the handle is
        // in use.
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CTransfer::OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    }

    // Zip replies go to this file instead of the reply text.
    void DivertZipTo(const std::filesystem::path& path) { m_zipPath = path; }

    // The whole exchange; the transport's code for a failure, 0 when it
    // completed.
    int Perform(const std::string& url, const std::string& headers, const void* body, std::size_t length,
                bool resolveIsConnect)
    {
        CURL* h = m_handle.get();
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
        // curl does not copy the body, so the caller's buffer must live until Run returns. A null
        // pointer would make curl ask its read callback for data, hence the empty text for a
        // length of zero.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, length == 0 ? "" : body);
        return Run(url, headers, resolveIsConnect, true);
    }
    int PerformGet(const std::string& url, std::uint64_t cap, const std::stop_token& stop)
    {
        // Both are set, because Take puts m_textCap back into m_cap for a reply that is not a zip.
        m_cap = m_textCap = cap;
        // Replaces the POST chosen by the constructor.
        curl_easy_setopt(m_handle.get(), CURLOPT_HTTPGET, 1L);
        if (stop.stop_possible()) {
            // Asked about every second, while connecting too.
            curl_easy_setopt(m_handle.get(), CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(m_handle.get(), CURLOPT_XFERINFOFUNCTION, &CTransfer::OnProgress);
            // Only the token's address is handed over, so the caller's token must outlive the
            // exchange.
            curl_easy_setopt(m_handle.get(), CURLOPT_XFERINFODATA, &stop);
        }
        return Run(url, std::string(), true, false);
    }
    int Perform(const std::string& url, const std::string& headers, curl_mime* form)
    {
        // Selects a multipart POST. Run is told to keep curl's Content-Type line, since curl
        // writes the form's boundary into it.
        curl_easy_setopt(m_handle.get(), CURLOPT_MIMEPOST, form);
        return Run(url, headers, false, false);
    }
    CURL* Handle() const { return m_handle.get(); }

    const std::string& HeaderText() const { return m_headers; }
    bool WroteZip() const { return m_zipWritten; }

    // A zip file still open here belongs to an exchange that did not reach its end in Finish, so
    // the partial file is closed and removed.
    ~CTransfer()
    {
        if (m_zipFile) {
            m_zipFile.Reset();
            std::error_code ignored;
            std::filesystem::remove(m_zipTemp, ignored);
        }
    }

private:
    // The common path of the Perform methods. The address is checked before the handle learns it,
    // and a failed exchange empties the reply, so that half a text is not taken for a whole one.
    int Run(const std::string& url, const std::string& headers, bool resolveIsConnect, bool noDefaultType)
    {
        if (!CHttpClient::IsAcceptedAddress(url)) {
            LogPrintf("Cloud request refused: the address is not an https address without user data");
            return kTransportFailed;
        }
        CURL* h = m_handle.get();
        // curl does not copy the list either; it must live until curl_easy_perform returns.
        const CurlList list = HeaderList(headers, noDefaultType);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
        const CURLcode code = curl_easy_perform(h);
        const int result = Finish(code, resolveIsConnect);
        if (result != 0)
            m_reply.clear();
        return result;
    }

    // Turns curl's code into the transport's. A failed name lookup counts as kNoConnection only
    // with resolveIsConnect, which PostRequest and GetDocument use; for uploads, forms and
    // downloads it is kTransportFailed.
    int Finish(CURLcode code, bool resolveIsConnect)
    {
        if (code == CURLE_OK && m_zipFile) {
            // The data is flushed and the file closed before the rename, so the target name gets
            // the whole archive or stays as it was.
            const bool flushed = ::fsync(m_zipFile.Get()) == 0;
            m_zipFile.Reset();
            std::error_code error;
            if (flushed)
                std::filesystem::rename(m_zipTemp, *m_zipPath, error);
            if (!flushed || error) {
                // The descriptor is closed by now, so the destructor would no longer remove the
                // file.
                std::filesystem::remove(m_zipTemp, error);
                LogPrintf("Cloud download could not be stored");
                return kTransportFailed;
            }
            m_zipWritten = true;
        }
        if (code == CURLE_OK)
            return 0;
        // Going over a cap makes a callback return 0, which curl reports as a mere write error;
        // this logs the actual cause.
        if (m_oversized) {
            LogPrintf("Cloud reply refused: larger than its cap of %llu bytes", static_cast<unsigned long long>(m_cap));
            return kTransportFailed;
        }
        LogPrintf("Cloud request failed: %s (%s)", curl_easy_strerror(code), m_error);
        if (code == CURLE_COULDNT_CONNECT || (resolveIsConnect && code == CURLE_COULDNT_RESOLVE_HOST))
            return kNoConnection;
        return kTransportFailed;
    }

    static int OnProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // A nonzero return makes curl abort the transfer, which Finish reports as
        // kTransportFailed.
        return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto& transfer = *static_cast<CTransfer*>(self);
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        // A new status line (after an interim reply) starts the block over.
        if (line.starts_with("HTTP/"))
            transfer.m_headers.clear();
        if (transfer.m_headers.size() + length > kMaxHeaderText) {
            transfer.m_oversized = true;
            // Finish logs m_cap, so it is set to the limit that was exceeded. Returning 0 then
            // ends the transfer.
            transfer.m_cap = kMaxHeaderText;
            return 0;
        }
        transfer.m_headers.append(line);
        return length;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto& transfer = *static_cast<CTransfer*>(self);
        const std::size_t length = size * count;
        try {
            return transfer.Take(data, length) ? length : 0;
        } catch (...) {
            // Nothing may leave a callback of the C library.
            return 0;
        }
    }

    // Stores one piece of the body in the zip file or the reply text; false ends the transfer.
    bool Take(const char* data, std::size_t length)
    {
        if (m_zipPath && !m_decided) {
            // Decided once, at the first piece of the body, when the header block is complete;
            // later pieces go the same way.
            m_decided = true;
            if (ParseReplyHeaders(m_headers).zip && !OpenZipFile())
                return false;
        }
        // With caps of 1000 for zips and 100 for text, a download answered by text is held to 100.
        if (!m_zipFile)
            m_cap = m_textCap;
        // Counted before anything is stored: at a cap of 100 with 90 received, a piece of 20 makes
        // 110 and is refused whole, while a piece of 10 still fits.
        m_received += length;
        if (m_received > m_cap) {
            m_oversized = true;
            return false;
        }
        if (!m_zipFile) {
            m_reply.append(data, length);
            return true;
        }
        // write may take only a part: of 1000 bytes it may store 600, and the next pass offers the
        // remaining 400.
        while (length > 0) {
            const ssize_t written = ::write(m_zipFile.Get(), data, length);
            if (written <= 0)
                return false;
            data += written;
            length -= std::size_t(written);
        }
        return true;
    }

    bool OpenZipFile()
    {
        m_zipTemp = *m_zipPath;
        // Joined to the name itself: "a.zip" becomes "a.zip.part" in the same folder, so the later
        // rename stays within one directory.
        m_zipTemp += ".part";
        // A file created here is open to its owner only, a leftover under this name is cut to zero
        // length, and a symbolic link is refused instead of followed.
        m_zipFile.Reset(::open(m_zipTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!m_zipFile)
            LogPrintf("Cloud download: the temporary file could not be created");
        return bool(m_zipFile);
    }

    CurlHandle m_handle;
    // The caller's string, which must outlive the transfer; body text is appended to what it
    // holds.
    std::string& m_reply;
    std::string m_headers;
    // The limit in force, which can change during the exchange; it is also the figure Finish logs.
    std::uint64_t m_cap = 0;
    std::uint64_t m_textCap = 0;
    std::uint64_t m_received = 0;
    bool m_oversized = false;
    std::optional<std::filesystem::path> m_zipPath;
    std::filesystem::path m_zipTemp;
    CUniqueFd m_zipFile;
    bool m_decided = false;
    bool m_zipWritten = false;
    char m_error[CURL_ERROR_SIZE];
};

// A reply without a cookie or token leaves the stored one as it is. DownloadFile passes false, so
// a download does not replace the token.
void StoreSession(const ReplyHeaders& headers, bool withToken)
{
    CSessionState& session = CSessionState::GetInstance();
    if (headers.cookie)
        session.SetCookie(*headers.cookie);
    if (withToken && headers.token)
        session.sessionToken.Set(AnsiToWide(*headers.token));
}

// Runs one transfer; an exception inside it (memory, a file) is a failure
// with an empty reply.
template <typename Transfer> int Guarded(std::string& reply, Transfer&& transfer)
{
    // Unwinding destroys the transfer before the handler runs, so its handle and partial file are
    // gone by the time the reply is cleared.
    try {
        return std::forward<Transfer>(transfer)();
    } catch (...) {
        reply.clear();
        LogPrintf("Cloud transfer failed inside the transport");
        return kTransportFailed;
    }
}

// A status of 400 to 599: the service did not do what was asked, whatever
// the reply's text says.
bool IsErrorStatus(const std::string& status)
{
    // "404" and "503" pass; "302", "40" and an empty status do not. The casts are needed because
    // isdigit is undefined for negative values.
    return status.size() == 3 && (status[0] == '4' || status[0] == '5') &&
           std::isdigit(static_cast<unsigned char>(status[1])) && std::isdigit(static_cast<unsigned char>(status[2]));
}

// Uploads succeed with 0 unless the service denied access or answered with
// an error status.
int UploadResult(const std::string& headerText, std::string& reply)
{
    TrimReply(reply);
    // Tested before the status, so a denied upload returns kNoConnection even when it arrives with
    // an error status.
    if (IsAccessDenied(reply))
        return kNoConnection;
    const std::string status = ParseReplyHeaders(headerText).status;
    if (IsErrorStatus(status)) {
        LogPrintf("Cloud upload refused: HTTP status %s", status.c_str());
        return kTransportFailed;
    }
    return 0;
}

} // namespace

CHttpClient::CHttpClient()
{
    // Once per process, before the first handle.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

CHttpClient::~CHttpClient() = default;

bool CHttpClient::IsAcceptedAddress(const std::string& url)
{
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    auto has = [&parsed](CURLUPart part) {
        char* text = nullptr;
        const bool found = curl_url_get(parsed.get(), part, &text, 0) == CURLUE_OK && text != nullptr && *text;
        // curl_url_get hands over an allocated text that must be freed with curl_free, which
        // accepts null.
        curl_free(text);
        return found;
    };
    char* scheme = nullptr;
    // The comparison runs only after a successful call, since a string_view must not be built from
    // a null pointer.
    const bool https =
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::string_view(scheme) == "https";
    curl_free(scheme);
    return https && has(CURLUPART_HOST) && !has(CURLUPART_USER) && !has(CURLUPART_PASSWORD) && !has(CURLUPART_OPTIONS);
}

int CHttpClient::PostRequest(std::string_view, const std::string& url, const std::string& headers,
                             const std::string& body, std::string& reply, std::string& status, ReplyKind kind)
{
    // Cleared up front, so a failed exchange does not leave an older status with the caller.
    status.clear();
    return Guarded(reply, [&] {
        CTransfer transfer(kind, reply);
        if (const int failed = transfer.Perform(url, headers, body.data(), body.size(), true))
            return failed;
        const ReplyHeaders parsed = ParseReplyHeaders(transfer.HeaderText());
        // Comes before the reply is classified, so a new cookie or token is kept whatever the text
        // turns out to say.
        StoreSession(parsed, true);
        status = parsed.status;
        TrimReply(reply);
        return ClassifyReply(reply, kNoRecognisedReply);
    });
}

int CHttpClient::UploadFile(const std::string& url, const std::string& headers, const void* data, std::size_t length,
                            std::string& reply)
{
    return Guarded(reply, [&] {
        // The Json cap applies to the reply, while the time-out covers the sending of the data as
        // well.
        CTransfer transfer(ReplyKind::Json, reply);
        if (const int failed = transfer.Perform(url, headers, data, length, false))
            return failed;
        return UploadResult(transfer.HeaderText(), reply);
    });
}

int CHttpClient::DownloadFile(const std::filesystem::path& path, std::string_view, const std::string& url,
                              const std::string& headers, const std::string& body, std::string& reply)
{
    return Guarded(reply, [&] {
        CTransfer transfer(ReplyKind::Zip, reply);
        transfer.DivertZipTo(path);
        if (const int failed = transfer.Perform(url, headers, body.data(), body.size(), false))
            return failed;
        const ReplyHeaders parsed = ParseReplyHeaders(transfer.HeaderText());
        StoreSession(parsed, false);
        // A stored zip settles the result. Below this point the service answered with text or with
        // nothing, and an empty reply is a failure.
        if (transfer.WroteZip())
            return kReplyRecognised;
        const int result = reply.empty() ? kTransportFailed : ClassifyReply(reply, kTransportFailed);
        // A status text under an error status is no "nothing changed".
        if (result == kReplyRecognised && IsErrorStatus(parsed.status)) {
            LogPrintf("Cloud download refused: HTTP status %s", parsed.status.c_str());
            reply.clear();
            return kTransportFailed;
        }
        return result;
    });
}

int CHttpClient::GetDocument(const std::string& url, std::uint64_t cap, std::string& reply, std::string& status,
                             std::stop_token stop)
{
    status.clear();
    return Guarded(reply, [&] {
        // Json supplies the time-out here; its cap gives way to the caller's in PerformGet.
        CTransfer transfer(ReplyKind::Json, reply);
        if (const int failed = transfer.PerformGet(url, cap, stop))
            return failed;
        status = ParseReplyHeaders(transfer.HeaderText()).status;
        // The status is already set, so the caller can see it even after a refusal. A 204 or a
        // redirect is refused just as a 404 is.
        if (status != "200") {
            LogPrintf("Document refused: HTTP status %s", status.c_str());
            reply.clear();
            return kTransportFailed;
        }
        return kReplyRecognised;
    });
}

int CHttpClient::PostForm(const std::string& url, const std::string& headers, const std::vector<FormField>& fields,
                          const std::string& fileField, const std::filesystem::path& file, std::string& reply)
{
    return Guarded(reply, [&] {
        CTransfer transfer(ReplyKind::Json, reply);
        // Declared after the transfer, so the form is freed after the exchange but before the
        // handle it was made for.
        CurlForm form(curl_mime_init(transfer.Handle()));
        // The exception ends in Guarded, so a field or file that curl rejects becomes a transport
        // failure.
        auto check = [](CURLcode code) {
            if (code != CURLE_OK)
                throw std::runtime_error(curl_easy_strerror(code));
        };
        auto addPart = [&form](const std::string& name) {
            // A form that could not be created is caught here, at the first part, and ends like a
            // failed allocation.
            curl_mimepart* part = form ? curl_mime_addpart(form.get()) : nullptr;
            if (part == nullptr)
                throw std::bad_alloc();
            if (curl_mime_name(part, name.c_str()) != CURLE_OK)
                throw std::bad_alloc();
            return part;
        };
        // Each value is passed with its size, so curl does not depend on a terminating zero.
        for (const auto& field : fields)
            check(curl_mime_data(addPart(field.name), field.value.data(), field.value.size()));
        // Streamed from the file; the part is named by the file's base name.
        curl_mimepart* part = addPart(fileField);
        check(curl_mime_filedata(part, file.c_str()));
        check(curl_mime_filename(part, file.filename().c_str()));
        if (const int failed = transfer.Perform(url, headers, form.get()))
            return failed;
        return UploadResult(transfer.HeaderText(), reply);
    });
}
