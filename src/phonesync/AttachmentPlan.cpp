/*
 * Collects file copies and deletions as an ordered list and later carries them out with Apply. Two
 * dry runs over the same list come before that: MissingSources tells which required sources will
 * be absent, and OutcomeIn tells which file each name's bytes will come from. All three walk
 * m_steps from front to back and let earlier steps affect later ones, so the order of the Copy and
 * Delete calls decides the result. File contents are written through ReplaceFileWithCopy, which
 * CFilesPutAside also uses to set files aside and to bring them back.
 */
#include "phonesync/AttachmentPlan.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "platform/FileLog.h"
#include "platform/FileOps.h"

bool HoldsBytes(const std::filesystem::path& file)
{
    std::error_code error;
    // A failed file_size returns the largest value, which is above 0, so the test of error at the
    // end is what turns it into false.
    return !file.empty() && std::filesystem::is_regular_file(file, error) &&
           std::filesystem::file_size(file, error) > 0 && !error;
}

void CAttachmentPlan::Copy(std::filesystem::path source, std::filesystem::path target, bool required)
{
    m_steps.push_back({AttachmentStep::Action::Copy, std::move(source), std::move(target), required});
}

void CAttachmentPlan::Delete(std::filesystem::path target)
{
    m_steps.push_back({AttachmentStep::Action::Delete, {}, std::move(target), false});
}

std::vector<std::filesystem::path> CAttachmentPlan::MissingSources() const
{
    // What the earlier steps leave behind: true made, false deleted. A source
    // an earlier step deleted is not missing from what the phone sent.
    std::map<std::filesystem::path, bool> planned;
    std::vector<std::filesystem::path> missing;
    for (const auto& step : m_steps) {
        if (step.action == AttachmentStep::Action::Delete) {
            planned[step.target] = false;
            continue;
        }
        // With "delete A, copy A to B", A is found as false: it is not reported, and B gets no
        // entry. With "copy X to Y, copy Y to Z", Y counts as there although it is not on disk
        // yet.
        const auto found = planned.find(step.source);
        std::error_code error;
        const bool there =
            found != planned.end() ? found->second : std::filesystem::is_regular_file(step.source, error);
        if (!there && step.required && found == planned.end())
            missing.push_back(step.source);
        if (there)
            planned[step.target] = true;
    }
    return missing;
}

std::map<std::filesystem::path, std::filesystem::path>
CAttachmentPlan::OutcomeIn(const std::filesystem::path& folder) const
{
    // Every target so far: where its bytes come from, empty when it holds none.
    std::map<std::filesystem::path, std::filesystem::path> made;
    for (const auto& step : m_steps) {
        if (step.action == AttachmentStep::Action::Delete) {
            // The subscript creates the entry when there is none, so a deleted name shows up in
            // the outcome with an empty path.
            made[step.target].clear();
            continue;
        }
        const auto earlier = made.find(step.source);
        // Chains lead back to a file on disk: after "copy A to B", a copy of B to C records A as
        // the origin of C. The path means that file as it is before the steps run.
        std::filesystem::path from = earlier != made.end() ? earlier->second : step.source;
        std::error_code error;
        if (from.empty() || !std::filesystem::is_regular_file(from, error) ||
            std::filesystem::file_size(from, error) == 0 || error)
            continue;
        made[step.target] = from;
    }
    std::map<std::filesystem::path, std::filesystem::path> outcome;
    for (const auto& [target, from] : made) {
        // Paths compare by their spelling, so the folder must be written as it is in the targets;
        // one with a trailing slash matches none of them.
        if (target.parent_path() == folder)
            outcome[target.filename()] = from;
    }
    return outcome;
}

bool ReplaceFileWithCopy(const std::filesystem::path& source, const std::filesystem::path& target)
{
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    // The temporary file lies in the target's own folder because a rename cannot cross file
    // systems. mkstemp writes the final name into this buffer.
    std::string temp = (target.parent_path() / ".copy-XXXXXX").string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        LogPrintf("Phone sync: no file could be made beside %s (%d)", target.filename().c_str(), errno);
        return false;
    }
    close(fd);
    // mkstemp has already created the file, so without overwrite_existing the copy would fail.
    bool ok = std::filesystem::copy_file(source, temp, std::filesystem::copy_options::overwrite_existing, error);
    if (ok) {
        // Flushed before it takes the target's place.
        const int tempFd = ::open(temp.c_str(), O_RDONLY);
        ok = tempFd >= 0 && fsync(tempFd) == 0;
        if (tempFd >= 0)
            close(tempFd);
    }
    if (ok) {
        std::filesystem::rename(temp, target, error);
        ok = !error;
    }
    if (!ok) {
        LogPrintf("Phone sync: %s could not be copied to %s (%d)", source.filename().c_str(), target.filename().c_str(),
                  error.value());
        std::filesystem::remove(temp, error);
    }
    return ok;
}

bool TakePhoneFile(const std::filesystem::path& source, const std::filesystem::path& target)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(source, error);
    // A source whose size cannot be read goes on to ReplaceFileWithCopy, which fails on it and
    // logs the reason.
    if (!error && size == 0) {
        const auto held = std::filesystem::file_size(target, error);
        if (!error)
            LogPrintf("Phone sync: the phone's %s is empty; the desktop's file of %ju bytes is kept",
                      target.filename().c_str(), static_cast<std::uintmax_t>(held));
        else
            LogPrintf("Phone sync: the phone's %s is empty; it is awaited", target.filename().c_str());
        return true;
    }
    return ReplaceFileWithCopy(source, target);
}

AttachmentPlanResult CAttachmentPlan::Apply() const
{
    AttachmentPlanResult result;
    // Names deleted by this run. A required source among them counts as skipped, not failed, in
    // line with MissingSources.
    std::set<std::filesystem::path> deletedHere;
    for (const auto& step : m_steps) {
        std::error_code error;
        if (step.action == AttachmentStep::Action::Delete) {
            deletedHere.insert(step.target);
            // Deleting a file that is not there gives false without an error and counts as neither
            // deleted nor failed.
            if (std::filesystem::remove(step.target, error))
                ++result.deleted;
            else if (error) {
                LogPrintf("Phone sync: %s could not be deleted (%d)", step.target.filename().c_str(), error.value());
                ++result.failed;
            }
            continue;
        }
        if (!std::filesystem::is_regular_file(step.source, error)) {
            if (step.required && deletedHere.count(step.source) == 0) {
                LogPrintf("Phone sync: %s is missing", step.source.filename().c_str());
                ++result.failed;
            } else {
                ++result.skipped;
            }
            continue;
        }
        // The name is being written again, so if it is missing later as a required source, that is
        // a failure once more.
        deletedHere.erase(step.target);
        if (TakePhoneFile(step.source, step.target))
            ++result.copied;
        else
            ++result.failed;
    }
    if (result.failed > 0)
        LogPrintf("Phone sync: %d attachment file moves failed", result.failed);
    return result;
}

bool CFilesPutAside::Keep(const std::filesystem::path& file)
{
    // The first call for a path wins. A second copy, made after the change, would replace the
    // state that is to be restored.
    for (const auto& kept : m_kept) {
        if (kept.file == file)
            return true;
    }
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        m_kept.push_back({file, {}});
        return !error;
    }
    // The position in m_kept names the copy, and files that did not exist take a number too: an
    // existing, a missing and an existing file give the copies "0" and "2". A failed call adds no
    // entry, so the next one uses its number again.
    const auto copy = m_folder / std::to_string(m_kept.size());
    if (CreateDirectoryPath(m_folder, kPrivateFolderMode) != 0 || !ReplaceFileWithCopy(file, copy))
        return false;
    m_kept.push_back({file, copy});
    return true;
}

bool CFilesPutAside::PutBack() const
{
    bool whole = true;
    for (const auto& kept : m_kept) {
        std::error_code error;
        // One failure does not end the loop: the copy stands before "&& whole", so it still runs
        // after an earlier entry failed. Removing a file that is already gone is no error.
        if (kept.copy.empty())
            std::filesystem::remove(kept.file, error);
        else
            whole = ReplaceFileWithCopy(kept.copy, kept.file) && whole;
        whole = whole && !error;
    }
    return whole;
}
