#include "utility/CloudBackupList.h"

#include "session/DataBuf.h"
#include "session/JsonNesting.h"

// property_tree's parser still includes the old bind header.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cctype>
#include <climits>
#include <cstdint>
#include <new>

namespace pt = boost::property_tree;

namespace {

// The value of a key that must hold a text or a number, not an object.
const std::string& Value(const pt::ptree& tree, const char* key)
{
    const pt::ptree& child = tree.get_child(pt::ptree::path_type(key, '\0'));
    if (!child.empty())
        throw pt::ptree_bad_data("not a value", key);
    return child.data();
}

// Like atoi: blanks, a sign, then the leading decimal digits.
std::int64_t LeadingNumber(const std::string& text)
{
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

} // namespace

bool ParseCloudBackupListStream(std::istream& in, CloudBackupList& list)
{
    list = CloudBackupList();
    try {
        pt::ptree root;
        pt::read_json(in, root);
        const pt::ptree& backups = root.get_child("bkupList");
        const std::int64_t count = LeadingNumber(Value(backups, "backups"));
        CloudBackupList read;
        if (count > 0) {
            (void)Value(backups, "lastBackupTime");
            read.lockedFileId = Value(backups, "lockedFileId");
            const std::int64_t members = static_cast<std::int64_t>(backups.size());
            for (std::int64_t i = 0; i < count && i < members; ++i) {
                const pt::ptree& backup = backups.get_child(pt::ptree::path_type(std::to_string(i), '\0'));
                read.fileIds.push_back(Value(backup, "fid"));
                read.times.push_back(Value(backup, "ts"));
                read.recordCounts.push_back(Value(backup, "recs"));
            }
        }
        list = std::move(read);
        return true;
    } catch (const pt::ptree_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ParseCloudBackupListText(std::string_view json, CloudBackupList& list)
{
    list = CloudBackupList();
    if (json.empty() || json.size() > kMaxBackupListReply || !JsonNestingWithin(json, kMaxBackupListNesting))
        return false;
    DataBuf buffer(json.data(), json.size());
    std::istream in(&buffer);
    return ParseCloudBackupListStream(in, list);
}
