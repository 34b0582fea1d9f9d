/*
 * Turns the JSON reply to a backup-list request into parallel lists of ids, times and record
 * counts. Both entry points empty the caller's list and end in one tree parser, which fills a
 * local list and moves it out as its last step. A failure on the way therefore leaves the caller
 * with an empty list, not a partly filled one.
 */
#include "utility/CloudBackupList.h"

#include "session/JsonNesting.h"
#include "session/ReplyTree.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <iterator>
#include <new>

namespace {

// A member by its whole name: "0" is the first backup, and a dot is no path.
const ReplyTree& BackupMember(const ReplyTree& tree, const std::string& key)
{
    const ReplyTree* child = tree.Find(key);
    if (child == nullptr)
        throw ReplyMemberError("no member " + key);
    return *child;
}

// The value of a key that must hold a text or a number, not an object.
const std::string& Value(const ReplyTree& tree, const std::string& key)
{
    const ReplyTree& child = BackupMember(tree, key);
    if (!child.empty())
        throw ReplyMemberError("not a value: " + key);
    return child.data();
}

// Like atoi: blanks, a sign, then the leading decimal digits.
std::int64_t LeadingNumber(const std::string& text)
{
    // " -3 items" gives -3 and "12abc" gives 12; a text with no digit after the blanks and sign
    // gives 0.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value > INT64_MAX / 10 ? INT64_MAX : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

bool ParseCloudBackupListTree(std::string_view json, CloudBackupList& list)
{
    list = CloudBackupList();
    try {
        ReplyTree root;
        if (!ParseReplyTree(json, root))
            return false;
        const ReplyTree& backups = root.get_child("bkupList");
        const std::int64_t count = LeadingNumber(Value(backups, "backups"));
        CloudBackupList read;
        // With a count of 0 or less the other members are not looked at. Otherwise lastBackupTime
        // must be there too, though its value is not kept.
        if (count > 0) {
            (void)Value(backups, "lastBackupTime");
            read.lockedFileId = Value(backups, "lockedFileId");
            // The size counts the named members too, so it only bounds the loop against a huge
            // count. With "backups" 3 but only entries "0" and "1" the size is 5, so "2" is still
            // looked up and the reply fails.
            const std::int64_t members = static_cast<std::int64_t>(backups.size());
            for (std::int64_t i = 0; i < count && i < members; ++i) {
                const ReplyTree& backup = BackupMember(backups, std::to_string(i));
                read.fileIds.push_back(Value(backup, "fid"));
                read.times.push_back(Value(backup, "ts"));
                read.recordCounts.push_back(Value(backup, "recs"));
            }
        }
        list = std::move(read);
        return true;
    } catch (const ReplyMemberError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

bool ParseCloudBackupListText(std::string_view json, CloudBackupList& list)
{
    list = CloudBackupList();
    if (json.empty() || json.size() > kMaxBackupListReply || !JsonNestingWithin(json, kMaxBackupListNesting))
        return false;
    return ParseCloudBackupListTree(json, list);
}

bool ParseCloudBackupListStream(std::istream& in, CloudBackupList& list)
{
    list = CloudBackupList();
    std::string json;
    try {
        json.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ParseCloudBackupListTree(json, list);
}
