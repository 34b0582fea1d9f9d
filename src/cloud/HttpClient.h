#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// What a reply may hold, which sets its size cap and its time limit.
enum class ReplyKind {
    Json,     // account, dashboard, sharing: small documents
    SyncData, // sync documents and backups
    Zip,      // attachment and icon archives
};

// One HTTPS exchange with the cloud service, made on the caller's thread.
// Every request is a POST of the caller's header lines, sent as they were
// built; no redirect is followed and the server's certificate is always
// verified. Replies are appended by length and capped; a transfer that
// stalls or runs out of time fails. Results: 1 recognised reply, -10
// completed without one, -2 no connection or the service's "access denied",
// -1 any other failure (certificate, time, size, refused address). A failed
// transfer leaves the reply empty.
class CHttpClient {
public:
    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Takes the session cookie and token from the reply into the session
    // state; `status` gets the reply's status code as text. `verb` is not
    // used: the request is always a POST.
    [[nodiscard]] int PostRequest(std::string_view verb, const std::string& url, const std::string& headers,
                                  const std::string& body, std::string& reply, std::string& status,
                                  ReplyKind kind = ReplyKind::Json);
    // Sends raw bytes (an archive). 0 after a completed exchange, -2 for no
    // connection or "access denied", -1 otherwise (an HTTP error status
    // included: the service did not take the bytes).
    [[nodiscard]] int UploadFile(const std::string& url, const std::string& headers, const void* data,
                                 std::size_t length, std::string& reply);
    // A zip reply goes to `path` (written under a temporary name beside it
    // and renamed once whole; 1); any other reply is the reply text (its
    // result as for PostRequest, but -1 under an HTTP error status). Takes
    // the session cookie.
    [[nodiscard]] int DownloadFile(const std::filesystem::path& path, std::string_view verb, const std::string& url,
                                   const std::string& headers, const std::string& body, std::string& reply);

    // A multipart form: the text fields in order, then the file's bytes as
    // `fileField` under the file's base name. Result as for UploadFile.
    struct FormField {
        std::string name;
        std::string value;
    };
    [[nodiscard]] int PostForm(const std::string& url, const std::string& headers, const std::vector<FormField>& fields,
                               const std::string& fileField, const std::filesystem::path& file, std::string& reply);

    // A document fetched with GET from any https address (a feed, a text),
    // with the service's connection and small-reply time limits but a cap of
    // its own; no session is sent or taken. 1 for a reply of status 200, -2
    // no connection, -1 anything else (an error status, certificate, time,
    // size, a stop asked for). `status` gets the reply's status code as text.
    [[nodiscard]] int GetDocument(const std::string& url, std::uint64_t cap, std::string& reply, std::string& status,
                                  std::stop_token stop = {});

    // The address the transport will talk to: https, with a host and no user
    // name or password in it.
    static bool IsAcceptedAddress(const std::string& url);
};
