#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <vector>

// The attachment file moves a phone merge decided on, applied later in one go
// when the sync commits: until then files received from the phone wait in the
// session's folder and no file of the vault changes.
struct AttachmentStep {
    enum class Action { Copy, Delete };
    Action action = Action::Copy;
    std::filesystem::path source; // empty for a delete
    std::filesystem::path target;
    // A copy whose source must be there: a file the phone said it sent.
    bool required = false;
};

struct AttachmentPlanResult {
    int copied = 0;
    int deleted = 0;
    int skipped = 0; // copies whose optional source was not there
    int failed = 0;
};

class CAttachmentPlan {
public:
    void Copy(std::filesystem::path source, std::filesystem::path target, bool required);
    void Delete(std::filesystem::path target);

    // A file name whose file stays on the phone as it is: the phone's record
    // is the newer and no bytes of its file came (left out above the bound,
    // or announced empty). The desktop's file of the same key may be older.
    void KeepPhonesFile(std::filesystem::path name) { m_phonesFiles.insert(std::move(name)); }
    const std::set<std::filesystem::path>& PhonesFilesKept() const { return m_phonesFiles; }

    const std::vector<AttachmentStep>& Steps() const { return m_steps; }
    bool IsEmpty() const { return m_steps.empty(); }

    // Sources of required copies that will not exist when their turn comes,
    // counting what the earlier steps make and delete. A sync fails before
    // its commit when this is not empty.
    std::vector<std::filesystem::path> MissingSources() const;

    // What the folder will hold once the steps ran, for each name they touch:
    // the file its bytes will come from, or an empty path for a name that
    // will hold nothing. An empty source changes nothing (TakePhoneFile).
    std::map<std::filesystem::path, std::filesystem::path> OutcomeIn(const std::filesystem::path& folder) const;

    // Runs the steps in order. Copies replace their target whole (written
    // beside it, then renamed) with TakePhoneFile; a failed copy or delete is
    // counted, logged and does not stop the rest.
    AttachmentPlanResult Apply() const;

private:
    std::vector<AttachmentStep> m_steps;
    std::set<std::filesystem::path> m_phonesFiles;
};

// A regular file with at least one byte: an empty one is no attachment.
bool HoldsBytes(const std::filesystem::path& file);

// Copies a file over another so that the target is either wholly replaced or
// left as it was. False, with the reason in the log, on failure.
[[nodiscard]] bool ReplaceFileWithCopy(const std::filesystem::path& source, const std::filesystem::path& target);

// ReplaceFileWithCopy for a file from the phone, except that an empty one is
// never stored: the phones announce a file they do not have as an empty one,
// and an enciphered attachment or an icon is never empty. The target stays as
// it was (or missing, awaited) and the log says so; true then too.
[[nodiscard]] bool TakePhoneFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Files kept aside before a change so that they can be put back as they were:
// a file that exists is copied into the folder, one that does not is removed
// again on the way back.
class CFilesPutAside {
public:
    explicit CFilesPutAside(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    // False when the file exists and could not be copied aside.
    [[nodiscard]] bool Keep(const std::filesystem::path& file);
    // Every kept file as it was; false when one could not be put back.
    [[nodiscard]] bool PutBack() const;

private:
    struct Kept {
        std::filesystem::path file;
        std::filesystem::path copy; // empty: the file did not exist
    };
    std::filesystem::path m_folder;
    std::vector<Kept> m_kept;
};
