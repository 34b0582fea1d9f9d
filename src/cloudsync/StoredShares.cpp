/*
 * Answers whether a reference id is listed from a vector in memory, backed by a text file. Lookups
 * and changes take the mutex and load the file if that has not happened yet; a change then
 * rewrites or removes the file. A failed write sets m_unsaved, and later calls, lookups included,
 * try again while it stands. Clearing skips the load and starts from an empty list.
 */
#include "cloudsync/StoredShares.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/UniqueFd.h"
#include "prefs/AppPrefMgr.h"

namespace fs = std::filesystem;

namespace {

// 0 with the whole file in `text`, else an errno value (EFBIG past the limit).
int ReadBoundedFile(const fs::path& path, std::size_t limit, std::string& text)
{
    const CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno;
    return ReadAllFromFd(fd.Get(), limit, text);
}

std::string_view Trimmed(std::string_view line)
{
    // The carriage return is here so that lines ending in CR LF parse like plain ones.
    constexpr std::string_view blanks = " \t\r";
    const auto first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // For " 42\r" first is 1 and the last kept index is 2, so two characters remain.
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

} // namespace

bool ParseStoredShareIds(std::string_view text, std::vector<std::int32_t>& ids)
{
    ids.clear();
    bool whole = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // A last line without a newline takes all that is left; npos + 1 would wrap to 0, remove
        // nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty())
            continue;
        std::int32_t id = 0;
        const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), id);
        // from_chars stops at the first character that doesn't fit, so "12x" yields 12 without an
        // error; only the end pointer exposes the rest. 2147483648 fails as out of range.
        if (error != std::errc() || next != line.data() + line.size()) {
            whole = false;
            continue;
        }
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return whole;
}

CStoredShares& CStoredShares::GetInstance()
{
    static CStoredShares instance([] {
        const fs::path folder = CAppPrefMgr::GetInstance()->GetAppDataFolder();
        return folder.empty() ? fs::path() : folder / kStoredSharesFileName;
    }());
    // Initialised once, after the instance its listener refers to, so repeated calls don't
    // register further listeners.
    static const bool listening = [] {
        CAppPrefMgr::GetInstance()->AddLocalDataEraseListener([] { instance.Clear(); });
        return true;
    }();
    (void)listening;
    return instance;
}

CStoredShares::CStoredShares(fs::path file) : m_file(std::move(file)) {}

void CStoredShares::LoadIfNeeded()
{
    if (m_loaded)
        return;
    // Set before the read, so a failed one is not repeated and the list simply starts empty.
    m_loaded = true;
    if (m_file.empty())
        return;
    std::string text;
    if (const int error = ReadBoundedFile(m_file, kMaxStoredSharesFileSize, text); error != 0) {
        if (error == ENOENT)
            return;
        // Kept aside rather than replaced at the next change: it may hold ids
        // that nothing can read now.
        fs::path aside = m_file;
        aside += ".unreadable";
        const bool kept = std::rename(m_file.c_str(), aside.c_str()) == 0;
        // Uses the saved error, since the rename may have changed errno.
        LogPrintf("Stored shares: %s cannot be read (%s) and counts as empty%s", m_file.c_str(), std::strerror(error),
                  kept ? "; it was renamed with \".unreadable\"" : "");
        return;
    }
    if (!ParseStoredShareIds(text, m_ids))
        LogPrintf("Stored shares: %s has lines that are no reference id; they were skipped", m_file.c_str());
}

int CStoredShares::Save()
{
    if (m_file.empty())
        return 0;
    // An empty list is stored as no file, so one already absent counts as success.
    if (m_ids.empty())
        return ::unlink(m_file.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    std::string text;
    for (const std::int32_t id : m_ids)
        text += std::to_string(id) + "\n";
    return WriteFileAtomically(m_file, text, 0600);
}

void CStoredShares::SaveChange()
{
    // On failure memory keeps the change: rolling an Add back would show a
    // stored share again and let it be imported twice. The next use writes
    // the file again.
    const int error = Save();
    m_unsaved = error != 0;
    if (m_unsaved)
        LogPrintf("Stored shares: %s cannot be written (%s); the list is kept in memory", m_file.c_str(),
                  std::strerror(error));
}

bool CStoredShares::Contains(std::int32_t referenceId)
{
    std::lock_guard lock(m_mutex);
    LoadIfNeeded();
    // Calls Save directly, so a retry that fails again adds no log line at each lookup.
    if (m_unsaved && Save() == 0) {
        m_unsaved = false;
        LogPrintf("Stored shares: %s written after all", m_file.c_str());
    }
    return std::find(m_ids.begin(), m_ids.end(), referenceId) != m_ids.end();
}

void CStoredShares::Add(std::int32_t referenceId)
{
    std::lock_guard lock(m_mutex);
    LoadIfNeeded();
    const bool known = std::find(m_ids.begin(), m_ids.end(), referenceId) != m_ids.end();
    if (!known)
        m_ids.push_back(referenceId);
    // Adding a known id writes nothing unless an earlier write is still owed.
    if (!known || m_unsaved)
        SaveChange();
}

void CStoredShares::Remove(std::int32_t referenceId)
{
    std::lock_guard lock(m_mutex);
    LoadIfNeeded();
    if (std::erase(m_ids, referenceId) != 0 || m_unsaved)
        SaveChange();
}

void CStoredShares::Clear()
{
    std::lock_guard lock(m_mutex);
    // What the file held is forgotten as well: it is not read.
    m_loaded = true;
    m_ids.clear();
    // With no ids left this removes the file; if that fails, m_unsaved leaves the removal to the
    // next use.
    SaveChange();
}
