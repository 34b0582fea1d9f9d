#include "session/ReplyTree.h"

// property_tree's parser still includes the old bind header.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <nlohmann/json.hpp>

#include <istream>
#include <new>

#include "session/DataBuf.h"

void ReplyTree::clear()
{
    m_data.clear();
    m_members.clear();
}

const ReplyTree* ReplyTree::Find(std::string_view name) const
{
    for (const Member& member : m_members)
        if (member.first == name)
            return &member.second;
    return nullptr;
}

const ReplyTree* ReplyTree::FindPath(std::string_view path) const
{
    const ReplyTree* node = this;
    while (node != nullptr && !path.empty()) {
        const std::size_t dot = path.find('.');
        node = node->Find(path.substr(0, dot));
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    }
    return node;
}

const ReplyTree& ReplyTree::get_child(std::string_view path) const
{
    if (const ReplyTree* node = FindPath(path))
        return *node;
    throw ReplyMemberError("no member " + std::string(path));
}

// Builds the tree from nlohmann's SAX events. The members of every open
// object or array wait in one list and move into their node, sized once,
// when it closes: a reply of ten thousand rows costs one allocation per row.
class CReplyTreeBuilder {
public:
    using json = nlohmann::json;

    explicit CReplyTreeBuilder(ReplyTree& root) : m_root(root) {}

    bool null() { return Value("null"); }
    bool boolean(bool value) { return Value(value ? "true" : "false"); }
    // A number keeps the text it was written as. Only "-0" reaches here as
    // 0: "0" and every other number without a sign are unsigned.
    bool number_integer(json::number_integer_t value) { return Value(value == 0 ? "-0" : std::to_string(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return Value(std::to_string(value)); }
    bool number_float(json::number_float_t, const std::string& text) { return Value(text); }
    bool string(std::string& value) { return Value(value); }
    bool binary(json::binary_t&) { return false; }
    bool key(std::string& name)
    {
        m_key = name;
        return true;
    }
    bool start_object(std::size_t) { return Open(true); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // The lenient reader's tree, copied member by member.
    static void Copy(const boost::property_tree::ptree& from, ReplyTree& to)
    {
        to.m_data = from.data();
        to.m_members.reserve(from.size());
        for (const auto& [name, child] : from)
            Copy(child, to.m_members.emplace_back(name, ReplyTree()).second);
    }

private:
    static constexpr std::size_t kRootNode = std::size_t(-1);
    struct Level {
        std::size_t node; // in m_pending, or kRootNode
        std::size_t first;
        bool object;
    };

    std::string MemberName() const { return m_levels.back().object ? m_key : std::string(); }

    bool Value(std::string text)
    {
        if (m_levels.empty())
            m_root.m_data = std::move(text);
        else
            m_pending.emplace_back(MemberName(), ReplyTree(std::move(text)));
        return true;
    }
    bool Open(bool object)
    {
        std::size_t node = kRootNode;
        if (!m_levels.empty()) {
            m_pending.emplace_back(MemberName(), ReplyTree());
            node = m_pending.size() - 1;
        }
        m_levels.push_back({node, m_pending.size(), object});
        return true;
    }
    bool Close()
    {
        const Level level = m_levels.back();
        m_levels.pop_back();
        const auto first = m_pending.begin() + std::ptrdiff_t(level.first);
        std::vector<ReplyTree::Member> members(std::make_move_iterator(first),
                                               std::make_move_iterator(m_pending.end()));
        m_pending.erase(first, m_pending.end());
        (level.node == kRootNode ? m_root : m_pending[level.node].second).m_members = std::move(members);
        return true;
    }

    ReplyTree& m_root;
    std::string m_key;
    std::vector<Level> m_levels;
    std::vector<ReplyTree::Member> m_pending;
};

namespace {

// The reader the replies were always read with. It takes a little more than
// nlohmann does (any three bytes after a leading 0xEF, string bytes that
// only look like UTF-8, numbers beyond a double's range), so a text the fast
// reader refuses gets a second reading here and is refused only when this
// one refuses it too. A zero byte, which nlohmann takes for the end of the
// text, is read here only.
bool ParseLeniently(std::string_view text, ReplyTree& tree)
{
    namespace pt = boost::property_tree;
    try {
        DataBuf buffer(text.data(), text.size());
        std::istream in(&buffer);
        pt::ptree read;
        pt::read_json(in, read);
        ReplyTree copy;
        CReplyTreeBuilder::Copy(read, copy);
        tree = std::move(copy);
        return true;
    } catch (const pt::ptree_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

} // namespace

bool ParseReplyTree(std::string_view text, ReplyTree& tree)
{
    tree.clear();
    if (text.find('\0') != std::string_view::npos)
        return ParseLeniently(text, tree);
    try {
        ReplyTree read;
        CReplyTreeBuilder builder(read);
        if (nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
            tree = std::move(read);
            return true;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ParseLeniently(text, tree);
}
