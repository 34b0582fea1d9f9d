/*
 * Carries out part of the cloud client: the browser pages, the multipart mail upload, and the
 * entry points for sync and side files. The sync work itself is done by functions installed from
 * above, kept in globals behind their own mutexes; while none is installed, the offline client
 * answers. An entry point first copies the installed function, then takes the sync lock, then
 * makes the call, so sync work runs one at a time.
 */
#include "cloud/CloudService.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "cloud/HttpClient.h"
#include "cloud/HttpErrors.h"
#include "cloud/HttpReply.h"
#include "cloud/RequestFrame.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/ProgramSettings.h"
#include "platform/ShellOpen.h"
#include "platform/TextConversion.h"
#include "platform/UniqueFd.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "utility/AppUtility.h"

namespace {

// A regular file that opens for reading and holds at least one byte.
bool IsReadableNonEmptyFile(const std::filesystem::path& file)
{
    // The open descriptor is what gets examined, so the answer holds for the very file that was
    // opened. A directory may open as well; S_ISREG rules it out.
    const CUniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    return fd && ::fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

} // namespace

CCloudClient& CCloudClient::GetInstance()
{
    static CCloudClient client;
    return client;
}

std::shared_ptr<ICloudClient> CCloudClient::GetShared()
{
    // The instance lives to process exit; the pointer does not own it.
    return std::shared_ptr<ICloudClient>(std::shared_ptr<void>(), &GetInstance());
}

void CCloudClient::ShowHttpError(int status)
{
    ::ShowHttpError(status);
}

void CCloudClient::PostHttpError(int status)
{
    // The status is captured by value, because the box may be shown after this call has returned.
    GetDispatcher()->Post([status] { ::ShowHttpError(status); });
}

CCloudClient::CCloudClient() = default;
CCloudClient::~CCloudClient() = default;

std::string PercentEncode(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Unsigned, so that bytes from 128 up still give table positions 0 to 15: 0xC3 splits into
        // 12 and 3 and becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 15];
        }
    }
    return encoded;
}

void OpenSupportPageAddress()
{
    (void)OpenWithShell(GetProgramSettings()->supportPageUrl);
}

void OpenFeedbackPageAddress()
{
    (void)OpenWithShell(GetProgramSettings()->feedbackPageUrl);
}

void OpenAssistantPageAddress()
{
    // A copy, so the query can be added without changing the settings.
    std::wstring address = GetProgramSettings()->assistantPageUrl;
    const std::wstring email = CAppPrefMgr::GetInstance()->GetPrefs()->GetAccountEmail();
    if (!email.empty())
        address += L"?e=" + Utf8ToWide(PercentEncode(WideToUtf8(email)));
    (void)OpenWithShell(address);
}

void CCloudClient::OpenSupportPage()
{
    OpenSupportPageAddress();
}

void CCloudClient::OpenFeedbackPage()
{
    OpenFeedbackPageAddress();
}

void CCloudClient::OpenAssistantPage()
{
    OpenAssistantPageAddress();
}

int CCloudClient::SendMailUpload(const std::wstring& name, const std::wstring& email, const std::filesystem::path& file,
                                 const std::wstring& subject, const std::wstring& comments)
{
    if (file.empty() || !IsReadableNonEmptyFile(file)) {
        LogPrintf("Mail upload: no readable file to send");
        return kTransportFailed;
    }
    // The form's own type and length lines come from the form itself.
    std::string headers = "Accept-Charset:ISO-8859-15, utf-8;q=0.66, *;q=0.66\r\n"
                          "Keep-Alive:5000\r\n"
                          "Accept-Language:en\r\n"
                          "Accept-Encoding:gzip, deflate\r\n";
    // The literal pieces around this call end in CR LF because the transport splits the block at
    // line feeds; without one, two headers would run together.
    headers += CAppUtility::GetInstance().BuildRequestHeaders(true, false);
    headers += "Accept:text/xml,application/xml,application/xhtml+xml, application/twx,text/html;q=0.9,"
               "text/plain;q=0.8,image/png,*/*;q=0.5\r\n"
               "Connection:keep-alive\r\n";
    const std::vector<CHttpClient::FormField> fields = {
        {"name", WideToAnsi(name)},
        {"email", WideToAnsi(email)},
        {"comments", WideToAnsi(comments)},
        {"subject", WideToAnsi(subject)},
    };
    // The reply text is dropped here; the caller gets the result alone.
    std::string reply;
    CHttpClient client;
    return client.PostForm(BuildEndpointUrl("mailtwx.php", ""), headers, fields, "datafile", file, reply);
}

int CCloudClient::MailUpload(const MailUploadRequest& request)
{
    return SendMailUpload(request.name, request.email, request.filePath, request.subject, request.comments);
}

// Endpoints still to come.

namespace {

std::mutex g_syncDriverMutex;
std::function<int(bool)> g_syncDriver;

// Hands out a copy, so the driver runs without this mutex held and SetSyncDriver can replace it
// during a sync.
std::function<int(bool)> SyncDriver()
{
    std::lock_guard lock(g_syncDriverMutex);
    return g_syncDriver;
}

} // namespace

void SetSyncDriver(std::function<int(bool send)> driver)
{
    std::lock_guard lock(g_syncDriverMutex);
    g_syncDriver = std::move(driver);
}

std::unique_lock<std::recursive_mutex> CCloudClient::LockSync()
{
    // The mutex is recursive, so a thread that already holds it succeeds at this first try, on the
    // window thread too.
    std::unique_lock lock(m_syncMutex, std::try_to_lock);
    if (!GetDispatcher()->IsWindowThread()) {
        // Locking a unique_lock that already owns its mutex throws, hence the tests of owns_lock
        // here and in the loop below.
        if (!lock.owns_lock())
            lock.lock();
        return lock;
    }
    const auto applyHandedOver = [] {
        if (const auto vault = PeekCurrentDatabase(); vault && vault->HasHandedOver())
            vault->ApplyHandedOver();
    };
    // Polls instead of blocking: the holder may be waiting for this thread to apply what it handed
    // over, and a plain lock() would then never return.
    while (!lock.owns_lock() && !lock.try_lock()) {
        applyHandedOver();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // What the last sync handed over lands before the holder reads memory
    // (a password change prepares its texts from it).
    applyHandedOver();
    return lock;
}

int CCloudClient::SendChanges()
{
    // Fetched before locking: with no driver installed, the offline answer comes without waiting
    // for a running sync.
    const auto driver = SyncDriver();
    if (!driver)
        return m_notYetBuilt.SendChanges();
    // Held until the driver returns; code under the driver may call LockSync again on this thread.
    const auto held = LockSync();
    return driver(true);
}

int CCloudClient::ReceiveSyncDiff()
{
    const auto driver = SyncDriver();
    if (!driver)
        return m_notYetBuilt.ReceiveSyncDiff();
    const auto held = LockSync();
    return driver(false);
}

namespace {

std::mutex g_sideFileMutex;
std::function<int(bool)> g_sideFileSync;

} // namespace

void SetSideFileSync(std::function<int(bool downloadFirst)> sync)
{
    std::lock_guard lock(g_sideFileMutex);
    g_sideFileSync = std::move(sync);
}

int CCloudClient::SyncIconsAndAttachments(bool downloadFirst)
{
    std::function<int(bool)> sync;
    {
        // Released before LockSync, which may wait for a whole sync; SetSideFileSync would
        // otherwise be blocked for as long.
        std::lock_guard lock(g_sideFileMutex);
        sync = g_sideFileSync;
    }
    if (!sync)
        return m_notYetBuilt.SyncIconsAndAttachments(downloadFirst);
    const auto held = LockSync();
    return sync(downloadFirst);
}

