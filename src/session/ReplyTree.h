#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A JSON reply of the cloud service as its readers take it: every value is a
// text (a number as it was written, true, false and null as those words), an
// object or array is a list of members, an array's with empty names, and an
// empty object or array is a node with no members and an empty text, like "".
// Duplicate names are all kept; a lookup finds the first.
class ReplyTree {
public:
    using Member = std::pair<std::string, ReplyTree>;
    using const_iterator = std::vector<Member>::const_iterator;

    ReplyTree() = default;
    explicit ReplyTree(std::string data) : m_data(std::move(data)) {}

    const std::string& data() const { return m_data; }
    bool empty() const { return m_members.empty(); }
    std::size_t size() const { return m_members.size(); }
    const_iterator begin() const { return m_members.begin(); }
    const_iterator end() const { return m_members.end(); }
    const Member& front() const { return m_members.front(); }
    const Member& back() const { return m_members.back(); }
    void clear();

    // The first member of that name (no path), or null.
    const ReplyTree* Find(std::string_view name) const;
    // "a.b" is member "b" of member "a"; "" is the node itself. Null when a
    // step is missing.
    const ReplyTree* FindPath(std::string_view path) const;

    // A lookup that may fail: tests like a pointer, and has_value().
    class Optional {
    public:
        explicit Optional(const ReplyTree* tree) : m_tree(tree) {}
        bool has_value() const { return m_tree != nullptr; }
        explicit operator bool() const { return m_tree != nullptr; }
        const ReplyTree& operator*() const { return *m_tree; }
        const ReplyTree* operator->() const { return m_tree; }

    private:
        const ReplyTree* m_tree;
    };
    Optional get_child_optional(std::string_view path) const { return Optional(FindPath(path)); }
    // Throws ReplyMemberError when a step is missing.
    const ReplyTree& get_child(std::string_view path) const;

private:
    friend class CReplyTreeBuilder;

    std::string m_data;
    std::vector<Member> m_members;
};

// A member a reader needs is missing or of the wrong kind.
class ReplyMemberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a whole JSON text into `tree`: the grammar of RFC 8259 with any
// value at the top, blanks around, a leading byte 0xEF taken with the two
// after it as a byte-order mark, and string bytes at or above 0x80 taken as
// they come in sequences of a lead byte and its continuation bytes. False,
// with `tree` empty, for anything else. It does not bound the nesting, so a
// caller checks that first (JsonNestingWithin).
[[nodiscard]] bool ParseReplyTree(std::string_view text, ReplyTree& tree);
