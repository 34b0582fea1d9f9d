#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

// The update check: the release feed (an RSS document, one item per release
// with its version, release notes and download address) fetched over HTTPS,
// and the newest release compared with this program's version. Nothing is
// downloaded or installed here: the system's package manager installs.

// Compares dotted versions number by number ("8.10" is newer than "8.9";
// a missing number counts as 0, text after a number's digits is ignored).
// Below 0 when `a` is older, 0 when equal, above 0 when newer.
int CompareVersions(std::string_view a, std::string_view b);

struct ReleaseInfo {
    std::string version;
    std::wstring notes;        // plain text, never markup to be run
    std::string notesAddress;  // where the notes are, when the item names it
    std::string downloadAddress;
};

// The newest release a feed lists. False with `error` set for a document
// that is not a feed (not XML, a document type declaration, no release with
// a version and a download address).
bool ParseReleaseFeed(std::string_view text, ReleaseInfo& newest, std::wstring& error);

// Markup turned into text to be read: tags dropped, line breaks kept at
// breaks and block ends, the common entities decoded.
std::wstring NotesToText(std::string_view markup);

enum class UpdateOutcome { Latest, Newer, Failed };
struct UpdateCheckResult {
    UpdateOutcome outcome = UpdateOutcome::Failed;
    ReleaseInfo release;
    std::wstring reason; // why a check failed
};

// Fetches one document: the transport's result (1 a reply, -2 no connection,
// other values a failure) and the reply; a stop asked for ends it early.
using DocumentFetch =
    std::function<int(const std::string& url, std::uint64_t cap, std::string& reply, std::stop_token stop)>;
// The cloud transport's HTTPS client (certificates checked, its time-outs).
int FetchDocumentOverHttps(const std::string& url, std::uint64_t cap, std::string& reply, std::stop_token stop);

// Checks the feed of the program's settings against a version. Check runs on
// a worker: it blocks on the network.
class CUpdateChecker {
public:
    explicit CUpdateChecker(std::string currentVersion, DocumentFetch fetch = FetchDocumentOverHttps);

    // A stop asked for (the window closes) ends the check as failed.
    UpdateCheckResult Check(std::stop_token stop = {}) const;
    const std::string& CurrentVersion() const { return m_currentVersion; }

private:
    std::string m_currentVersion;
    DocumentFetch m_fetch;
};

// This program's version, as the feed writes versions.
std::string ProgramVersion();

// The automatic check: a setting of the person's, and at most one check an
// interval (the program's settings) apart, times in seconds since 1970.
bool IsAutomaticUpdateCheckOn();
void SetAutomaticUpdateCheck(bool on);
// Whether an automatic check is due at `now`; when it is, the time is noted
// so that the next one waits a whole interval (a failed check included).
bool TakeAutomaticUpdateCheck(std::int64_t now);
// The next automatic check is due at once (its answer could not be shown).
void ForgetAutomaticUpdateCheck();
