/*
 * Finds out whether a release feed offers something newer than the running program. The checker
 * fetches the feed through an injected function, parses it into the newest usable release and
 * compares version numbers; only for a newer release without notes does it fetch a second
 * document. Markup in notes is reduced to plain text on the way. Separate functions keep the
 * schedule of automatic checks in the preferences, which the checker itself neither reads nor
 * changes.
 */
#include "app/UpdateCheck.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "cloud/HttpClient.h"
#include "cloud/HttpReply.h"
#include "platform/CaseFold.h"
#include "platform/FileLog.h"
#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"

namespace {

// The numbers of a version; nothing when it does not start with one.
std::optional<std::vector<std::uint64_t>> VersionNumbers(std::string_view text)
{
    std::vector<std::uint64_t> numbers;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        std::uint64_t value = 0;
        // Capping after every digit keeps the sum far below the 64-bit limit however long the
        // digits run. Numbers above 1'000'000'000 therefore compare as equal.
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            value = std::min<std::uint64_t>(value * 10 + std::uint64_t(text[i] - '0'), 1'000'000'000ull);
        numbers.push_back(value);
        // A dot counts only with a digit after it: "8.10b" gives 8 and 10, while "8." and "8.x"
        // give just 8.
        if (i + 1 < text.size() && text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1])))
            ++i;
        else
            break;
    }
    if (numbers.empty())
        return std::nullopt;
    return numbers;
}

// Elements are matched by their name without a namespace prefix, so any
// prefix the feed declares for its own elements will do.
bool HasLocalName(const pugi::xml_node& node, std::string_view name)
{
    std::string_view full = node.name();
    if (const auto colon = full.rfind(':'); colon != std::string_view::npos)
        full.remove_prefix(colon + 1);
    return full == name;
}

// Returns the first match, or an empty node. pugixml lets an empty node be read like one without
// children or attributes, so callers chain lookups without checking.
pugi::xml_node Child(const pugi::xml_node& parent, std::string_view name)
{
    for (const auto& child : parent.children())
        if (child.type() == pugi::node_element && HasLocalName(child, name))
            return child;
    return {};
}

std::string_view Attribute(const pugi::xml_node& node, std::string_view name)
{
    for (const auto& attribute : node.attributes()) {
        std::string_view full = attribute.name();
        if (const auto colon = full.rfind(':'); colon != std::string_view::npos)
            full.remove_prefix(colon + 1);
        if (full == name)
            return attribute.value();
    }
    return {};
}

std::string Trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// An element's whole text, CDATA included.
std::string TextOf(const pugi::xml_node& node)
{
    std::string text;
    for (const auto& child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

// Each value has a preferred place and, for version and download address, a second one that is
// tried when the first is missing or blank. An item without a leading version number or without an
// address yields nothing, so the caller passes over it.
std::optional<ReleaseInfo> ReadItem(const pugi::xml_node& item)
{
    ReleaseInfo release;
    const pugi::xml_node enclosure = Child(item, "enclosure");
    release.version = Trimmed(TextOf(Child(item, "version")));
    if (release.version.empty())
        release.version = Trimmed(Attribute(enclosure, "version"));
    release.downloadAddress = Trimmed(Attribute(enclosure, "url"));
    if (release.downloadAddress.empty())
        release.downloadAddress = Trimmed(TextOf(Child(item, "link")));
    release.notesAddress = Trimmed(TextOf(Child(item, "releaseNotesLink")));
    release.notes = NotesToText(TextOf(Child(item, "description")));
    if (!VersionNumbers(release.version) || release.downloadAddress.empty())
        return std::nullopt;
    return release;
}

std::string TagName(std::string_view tag)
{
    std::string name;
    // Skipping the slash gives "/p" and "p" the same name, and stopping at the first other
    // character turns "br/" into "br" and drops attributes.
    std::size_t i = tag.starts_with('/') ? 1 : 0;
    for (; i < tag.size() && std::isalnum(static_cast<unsigned char>(tag[i])); ++i)
        name += static_cast<char>(FoldAsciiCase(static_cast<unsigned char>(tag[i])));
    return name;
}

} // namespace

// Text without a leading number acts as an empty list, which equals "0". The shorter list is
// padded with zeros, so "8.1" equals "8.1.0" and is older than "8.1.1".
int CompareVersions(std::string_view a, std::string_view b)
{
    const auto left = VersionNumbers(a).value_or(std::vector<std::uint64_t>{});
    const auto right = VersionNumbers(b).value_or(std::vector<std::uint64_t>{});
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::uint64_t l = i < left.size() ? left[i] : 0;
        const std::uint64_t r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

std::wstring NotesToText(std::string_view markup)
{
    std::string text;
    std::size_t i = 0;
    while (i < markup.size()) {
        const char c = markup[i];
        if (c == '<') {
            const auto end = markup.find('>', i);
            if (end == std::string_view::npos)
                break; // an unfinished tag shows nothing of itself
            const std::string name = TagName(markup.substr(i + 1, end - i - 1));
            // Opening and closing tags both add a line break here; the surplus is folded further
            // down.
            if (name == "br" || name == "p" || name == "li" || name == "div" || (name.size() == 2 && name[0] == 'h'))
                text += '\n';
            // Only the opening tag gets the dash. A name of "li" means there is at least one
            // character after the bracket, so the index is valid.
            if (name == "li" && markup[i + 1] != '/')
                text += "- ";
            i = end + 1;
            continue;
        }
        if (c == '&') {
            static constexpr std::pair<std::string_view, char> kEntities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}};
            bool decoded = false;
            for (const auto& [entity, ch] : kEntities) {
                if (markup.substr(i).starts_with(entity)) {
                    text += ch;
                    // Stepping past the whole entity means its result is not decoded again:
                    // "&amp;lt;" becomes "&lt;" and stays so.
                    i += entity.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded)
                continue;
        }
        // An ampersand that starts none of the listed entities is kept as it stands.
        text += c;
        ++i;
    }
    // Runs of blank lines from the markup's layout fold into one.
    std::string folded;
    int newlines = 0;
    for (char c : Trimmed(text)) {
        // Carriage returns are dropped without resetting the count, so "\r\n\r\n" counts as two
        // line breaks.
        if (c == '\r')
            continue;
        newlines = c == '\n' ? newlines + 1 : 0;
        // Two breaks in a row leave one blank line: four breaks between "a" and "b" come out as
        // two. A space between breaks starts the count again.
        if (newlines <= 2)
            folded += c;
    }
    return Utf8ToWide(folded);
}

bool ParseReleaseFeed(std::string_view text, ReleaseInfo& newest, std::wstring& error)
{
    pugi::xml_document document;
    // The document type is read only to be refused: no declared entity is
    // ever expanded.
    const auto parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (parsed.status != pugi::status_ok || !document.document_element()) {
        error = L"it is not well-formed XML";
        return false;
    }
    for (const auto& node : document.children()) {
        if (node.type() == pugi::node_doctype) {
            error = L"it carries a document type declaration";
            return false;
        }
    }
    // Without a channel this is an empty node, the loop does not run and the feed is refused for
    // listing no release.
    const pugi::xml_node channel = Child(document.document_element(), "channel");
    bool found = false;
    for (const auto& item : channel.children()) {
        if (item.type() != pugi::node_element || !HasLocalName(item, "item"))
            continue;
        auto release = ReadItem(item);
        // The order of the items does not matter. Of two items with equal versions the first
        // stays, and `newest` is untouched until a usable item turns up.
        if (release && (!found || CompareVersions(release->version, newest.version) > 0)) {
            newest = std::move(*release);
            found = true;
        }
    }
    if (!found)
        error = L"it lists no release with a version and a download address";
    return found;
}

int FetchDocumentOverHttps(const std::string& url, std::uint64_t cap, std::string& reply, std::stop_token stop)
{
    CHttpClient client;
    std::string status;
    return client.GetDocument(url, cap, reply, status, std::move(stop));
}

CUpdateChecker::CUpdateChecker(std::string currentVersion, DocumentFetch fetch)
    : m_currentVersion(std::move(currentVersion)), m_fetch(std::move(fetch))
{
}

// The result starts out as failed, so the early returns only add a reason. When the program is up
// to date, the release found in the feed is still handed back.
UpdateCheckResult CUpdateChecker::Check(std::stop_token stop) const
{
    const auto settings = GetProgramSettings();
    UpdateCheckResult result;
    std::string text;
    const int fetched = m_fetch(WideToUtf8(settings->updateFeedUrl), settings->updateFeedCap, text, stop);
    if (fetched == kNoConnection) {
        result.reason = L"The update server could not be reached. Check the connection to the Internet.";
        return result;
    }
    if (fetched != kReplyRecognised) {
        result.reason = L"The list of releases could not be fetched safely: the server's certificate was not "
                        L"trusted, it answered with an error, it took too long or its answer was too large.";
        return result;
    }
    std::wstring error;
    if (!ParseReleaseFeed(text, result.release, error)) {
        LogPrintf("Update check: the feed was refused");
        result.reason = L"The list of releases could not be read: " + error + L".";
        return result;
    }
    if (CompareVersions(result.release.version, m_currentVersion) <= 0) {
        result.outcome = UpdateOutcome::Latest;
        return result;
    }
    result.outcome = UpdateOutcome::Newer;
    // The notes are an extra: if this fetch fails they stay empty and the outcome is still a newer
    // release, with the address of the notes kept.
    if (result.release.notes.empty() && !result.release.notesAddress.empty()) {
        std::string notes;
        if (m_fetch(result.release.notesAddress, settings->updateFeedCap, notes, stop) == kReplyRecognised)
            result.release.notes = NotesToText(notes);
    }
    return result;
}

std::string ProgramVersion()
{
    return WideToUtf8(CAppUtility::GetInstance().GetVersionString());
}

bool IsAutomaticUpdateCheckOn()
{
    return CAppPrefMgr::GetInstance()->GetPrefs()->GetAutomaticUpdateCheck();
}

void SetAutomaticUpdateCheck(bool on)
{
    CAppPrefMgr::GetInstance()->GetPrefs()->SetAutomaticUpdateCheck(on);
}

// Asking is also taking: a true answer has already stored `now`, so call it only when a check will
// follow. With an interval of 100 and a last check at 1000, 1099 is refused and 1100 is due. A
// stored 0 means no check is on record.
bool TakeAutomaticUpdateCheck(std::int64_t now)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    if (!prefs->GetAutomaticUpdateCheck())
        return false;
    const std::int64_t last = prefs->GetLastUpdateCheck();
    // A clock set back does not stop the checks.
    if (last != 0 && last <= now && now - last < GetProgramSettings()->updateCheckIntervalSeconds)
        return false;
    prefs->SetLastUpdateCheck(now);
    return true;
}

// Stores the 0 that the due test reads as no earlier check; the person's on or off setting is left
// alone and still decides.
void ForgetAutomaticUpdateCheck()
{
    CAppPrefMgr::GetInstance()->GetPrefs()->SetLastUpdateCheck(0);
}
