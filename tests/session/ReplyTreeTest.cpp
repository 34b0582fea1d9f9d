/*
 * Feeds the same text to `ParseReplyTree` and to Boost's `read_json` and requires them to agree.
 * `Disagreement` is the centre: it compares whether both accepted the text, then has `Difference`
 * walk the two trees side by side, and returns an empty string for agreement or a reason that the
 * failed assertion prints. The fixed cases also pin expected results by hand, while the last test
 * supplies generated documents, corpus files and damaged copies of both. The generators draw from
 * one engine passed by reference, so adding or moving a draw changes the texts that come after it.
 */
#include <gtest/gtest.h>

// property_tree's parser still includes the old bind header.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "session/ReplyTree.h"

// The reply reader against property_tree's JSON reader, which the replies
// were read with before: both must take and refuse the same texts and read
// the same members from them.
namespace {

namespace pt = boost::property_tree;

// `read_json` reports a refused text by throwing a `json_parser_error`, which derives from
// `ptree_error`. Catching that base turns a refusal into an empty optional, while an unrelated
// exception such as `bad_alloc` still fails the test.
std::optional<pt::ptree> OracleTree(const std::string& text)
{
    try {
        std::istringstream in(text);
        pt::ptree tree;
        pt::read_json(in, tree);
        return tree;
    } catch (const pt::ptree_error&) {
        return std::nullopt;
    }
}

// Empty when alike, else where they part.
std::string Difference(const pt::ptree& want, const ReplyTree& got, const std::string& at = "/")
{
    if (want.data() != got.data())
        return at + ": text differs";
    // Must come before the loop, which advances `member` once per wanted child without an end
    // check. Children are paired by position, so the same members in another order count as a
    // difference, and duplicates are compared one by one.
    if (want.size() != got.size())
        return at + ": member count differs";
    auto member = got.begin();
    for (const auto& [name, child] : want) {
        if (name != member->first)
            return at + ": member name differs";
        // The path grows on the way down: a wrong value at b inside a is reported as "/a/b/: text
        // differs". Array elements have empty names and add only a slash, as in "/rows//".
        if (std::string deeper = Difference(child, member->second, at + name + "/"); !deeper.empty())
            return deeper;
        ++member;
    }
    return {};
}

// Empty when the reader agrees with the oracle on `text`.
std::string Disagreement(const std::string& text)
{
    const std::optional<pt::ptree> want = OracleTree(text);
    ReplyTree got;
    const bool read = ParseReplyTree(text, got);
    // Once this has passed, `read` also tells whether `want` holds a tree, so the dereference at
    // the end is reached only when both readers took the text.
    if (read != want.has_value())
        return read ? "taken, but the oracle refuses it" : "refused, but the oracle takes it";
    // A refusal must leave the caller's tree with neither members nor text, even when parsing
    // failed halfway through.
    if (!read)
        return got.empty() && got.data().empty() ? "" : "a refused text left a tree";
    return Difference(*want, got);
}

// Keeps failure messages readable when a text holds control bytes or broken UTF-8: the byte 0x80
// comes out as the four characters \x80.
std::string Printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Where plain char is signed, 0x80 and above would be negative and print as a
        // sign-extended value too long for `hex`, which has room for four characters and the
        // terminator.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

std::vector<std::string> CorpusTexts()
{
    std::vector<std::string> texts;
    for (const char* name : {"account_reply", "backup_download", "cloud_backup_list", "cloud_reply",
                             "favourites_reply", "share_accept", "share_parse", "sync_diff"}) {
        const std::filesystem::path folder = std::filesystem::path(TW_FUZZ_CORPUS_DIR) / name;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // Binary mode keeps line endings and stray bytes as stored, so both readers get the
            // file's exact content.
            std::ifstream in(entry.path(), std::ios::binary);
            texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return texts;
}

// Pieces that sit where the two readers' grammars are narrowest.
const std::vector<std::string>& Pieces()
{
    // The NUL piece is built with a count because the literal "\0" would convert to an empty
    // string. Many pieces are deliberately incomplete, such as a lone surrogate escape or a cut
    // UTF-8 sequence, so that an insertion can land on either side of what is accepted.
    static const std::vector<std::string> pieces = {
        "{", "}", "[", "]", ",", ":", "\"", "\\", " ", "\n", "\t", "\r", "\"a\"", "\"a\":", "-0", "0", "-",
        "1.5E+3", "1e999", "123456789012345678901234567890", "1.", ".5", "+1", "01", "true", "false", "null",
        "tru", "\\u0000", "\\uD800", "\\uDC00", "\\uD83D\\uDE00", "\\u00e9", "\\x", "\\/", std::string(1, '\0'),
        "\x01", "\x7F", "\x80", "\xC0\x80", "\xC3\xA9", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xF8\x80\x80\x80\x80", "\xFF", "\xEF\xBB\xBF", "\xEF", "{}", "[]", "\"\"", "/**/"};
    return pieces;
}

std::string Mutated(std::string text, std::mt19937& random)
{
    const auto below = [&random](std::size_t n) { return n == 0 ? 0 : std::size_t(random() % n); };
    const int edits = 1 + int(random() % 3);
    for (int e = 0; e < edits; ++e) {
        // Drawn anew for each edit because the length changes. The end position is included, so an
        // insertion can also append, and an empty text still gives the valid position 0.
        const std::size_t at = below(text.size() + 1);
        switch (random() % 4) {
        case 0:
            text.insert(at, Pieces()[below(Pieces().size())]);
            break;
        case 1:
            // Asks for one to eight bytes; `erase` stops at the end of the text when fewer remain.
            text.erase(at, below(8) + 1);
            break;
        case 2:
            // At the end position there is no byte to overwrite, so this edit then leaves the text
            // as it is.
            if (at < text.size())
                text[at] = static_cast<char>(random());
            break;
        default:
            text.resize(at);
            break;
        }
    }
    return text;
}

// A random well-formed document: its values drawn from the edges above.
std::string RandomDocument(std::mt19937& random, int depth = 0)
{
    static const std::vector<std::string> scalars = {
        "-0", "0", "7", "-12", "1.5E+3", "-0.0e-0", "1e999", "-1e999", "123456789012345678901234567890",
        "-9223372036854775809", "18446744073709551615", "true", "false", "null", "\"\"", "\"a\\u0000b\"",
        "\"\\uD83D\\uDE00\\/\\b\\f\\n\\r\\t\"", "\"\xC3\xA9\x7F\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\""};
    static const std::vector<std::string> names = {"\"a\"", "\"b\"", "\"\"", "\"a.b\"", "\"\\u0061\""};
    // Gives zero to two copies of a single blank character, never a mix.
    const auto blank = [&random] { return std::string(random() % 3, " \n\t\r"[random() % 4]); };
    // Ends the recursion: containers can open at depths 0 to 3, and depth 4 always yields a
    // scalar. Above that, one draw in three is a scalar too, so a whole document may be just a
    // number or a string.
    if (depth > 3 || random() % 3 == 0)
        return blank() + scalars[random() % scalars.size()] + blank();
    const bool object = random() % 2 == 0;
    std::string text = object ? "{" : "[";
    const int count = int(random() % 4);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        if (object)
            text += blank() + names[random() % names.size()] + blank() + ':';
        text += RandomDocument(random, depth + 1);
    }
    return text + blank() + (object ? "}" : "]");
}

} // namespace

TEST(ReplyTree, ReadsEveryValueAsTheTextItWasWritten)
{
    ReplyTree tree;
    ASSERT_TRUE(ParseReplyTree(R"({"n": 12, "neg": -7, "f": -1.50e+3, "z": -0, "zero": 0,)"
                               R"( "big": 123456789012345678901234567890, "huge": 1e999,)"
                               R"( "t": true, "no": false, "nil": null, "s": "a\"\\\/\u00e9\uD83D\uDE00\u0000b",)"
                               R"( "o": {}, "a": [], "e": "", "rows": [["x", 1], {"k": "v"}]})",
                               tree));
    // Numbers keep their spelling, so 1e999 cannot overflow and -0 keeps its sign. The expected
    // "s" carries an explicit length of 12 because it contains a NUL, at which a plain literal
    // would be cut. An empty object, an empty array and an empty string all read as a node without
    // text or members.
    const std::vector<std::pair<const char*, std::string>> values = {
        {"n", "12"},
        {"neg", "-7"},
        {"f", "-1.50e+3"},
        {"z", "-0"},
        {"zero", "0"},
        {"big", "123456789012345678901234567890"},
        {"huge", "1e999"},
        {"t", "true"},
        {"no", "false"},
        {"nil", "null"},
        {"s", std::string("a\"\\/\xC3\xA9\xF0\x9F\x98\x80\0b", 12)},
        {"o", ""},
        {"a", ""},
        {"e", ""},
    };
    for (const auto& [name, text] : values) {
        const ReplyTree& member = tree.get_child(name);
        EXPECT_TRUE(member.empty()) << name;
        EXPECT_EQ(member.data(), text) << name;
    }
    const ReplyTree& rows = tree.get_child("rows");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.front().first, "");
    // The first row is ["x", 1], so its last element holds the text "1".
    EXPECT_EQ(rows.front().second.back().second.data(), "1");
    EXPECT_EQ(rows.back().second.front().first, "k");
    EXPECT_EQ(Disagreement(R"({"n": 12, "z": -0, "huge": 1e999, "rows": [["x", 1], {"k": "v"}]})"), "");
}

TEST(ReplyTree, PathsFindTheFirstOfDuplicateMembers)
{
    const std::string text = R"({"a": {"b": "1", "b": "2", "c.d": "3"}, "a": {"b": "4"}})";
    ReplyTree tree;
    ASSERT_TRUE(ParseReplyTree(text, tree));
    const pt::ptree oracle = *OracleTree(text);
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree.get_child("a").size(), 3u);
    EXPECT_EQ(tree.get_child("a.b").data(), oracle.get_child("a.b").data());
    EXPECT_EQ(tree.get_child("a.b").data(), "1");
    // An empty path yields the very same node, not a copy, hence the comparison of addresses.
    EXPECT_EQ(&tree.get_child(""), &tree);
    // A path is split at its dots, so this looks for c inside a and finds none. `Find` on the next
    // line takes "c.d" as one literal name and does reach the member.
    EXPECT_FALSE(tree.get_child_optional("a.c.d"));
    EXPECT_EQ(tree.get_child("a").Find("c.d")->data(), "3");
    EXPECT_THROW((void)tree.get_child("a.x"), ReplyMemberError);
    EXPECT_EQ(Disagreement(text), "");
}

// The old reader's edges: what it took beyond strict JSON is still taken,
// what it refused is still refused.
TEST(ReplyTree, TakesAndRefusesWhatTheOldReaderDid)
{
    const struct {
        std::string text;
        bool taken;
    } cases[] = {
        {"\xEF\xBB\xBF{\"a\": \"1\"}", true},
        {std::string("\xEF\0\0{\"a\": \"1\"}", 13), true}, // any three bytes after 0xEF
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false},
        {"{\"a\": \"\xC0\x80\"}", true},             // an overlong form
        {"{\"a\": \"\xED\xA0\x80\"}", true},         // a surrogate written out
        {"{\"a\": \"\xF4\x90\x80\x80\"}", true},     // beyond U+10FFFF
        {"{\"\xC3\xA9\": \"\xC3\xA9\x7F\"}", true},
        {"{\"a\": \"\xF8\x80\x80\x80\x80\"}", false},
        {"{\"a\": \"\x80\"}", false},
        {"{\"a\": \"\xE2\x82\"}", false},
        {"{\"a\": \"\x01\"}", false},
        {"{\"a\": \"\\uD800\"}", false},
        {"{\"a\": \"\\uDC00\"}", false},
        {"{\"a\": \"\\x\"}", false},
        {"\"top\"", true},
        {" 42 ", true},
        {"[1, -0.5e-3]\r\n", true},
        {"", false},
        {"  ", false},
        {"{} x", false},
        {std::string("{}\0", 3), false},
        {"[1,]", false},
        {"{\"a\" 1}", false},
        {"{\"a\": 01}", false},
        {"{\"a\": 1.}", false},
        {"{\"a\": .5}", false},
        {"{\"a\": +1}", false},
        {"{\"a\": -}", false},
        {"{\"a\": 1e}", false},
        {"{\"a\": tru}", false},
        {"{\"a\": NaN}", false},
        {"/**/{}", false},
        {"{'a': 1}", false},
    };
    for (const auto& c : cases) {
        ReplyTree tree;
        // The table fixes the expected outcome by hand, and the next check holds the oracle to it
        // as well, so a change in either reader shows up here.
        EXPECT_EQ(ParseReplyTree(c.text, tree), c.taken) << Printable(c.text);
        EXPECT_EQ(Disagreement(c.text), "") << Printable(c.text);
    }
}

// TW_REPLY_ROUNDS=n runs it n times longer by hand.
TEST(ReplyTree, AgreesWithTheOldReaderOnDocumentsAndTheCorporaAndTheirMutations)
{
    const char* rounds = std::getenv("TW_REPLY_ROUNDS");
    // `atoi` gives 0 for text that is not a number, and the lower bound of 1 keeps the loops from
    // being skipped. With 10, the run covers 5000 generated documents and 400 mutations per corpus
    // text.
    const int scale = rounds != nullptr ? std::max(1, std::atoi(rounds)) : 1;
    // The constant seed makes the engine yield the same numbers on every run, so a failure can be
    // reproduced.
    std::mt19937 random(67);
    for (int i = 0; i < 500 * scale; ++i) {
        const std::string text = RandomDocument(random);
        ASSERT_EQ(Disagreement(text), "") << Printable(text);
        // A mutated text may have become invalid or still be valid; no outcome is expected, only
        // that both readers share it.
        const std::string mutated = Mutated(text, random);
        ASSERT_EQ(Disagreement(mutated), "") << Printable(mutated);
    }

    const std::vector<std::string> texts = CorpusTexts();
    // Without a minimum, a nearly empty corpus would let the loop below pass while checking next
    // to nothing.
    ASSERT_GE(texts.size(), 20u);
    for (const std::string& text : texts) {
        ASSERT_EQ(Disagreement(text), "") << Printable(text);
        for (int i = 0; i < 40 * scale; ++i) {
            const std::string mutated = Mutated(text, random);
            ASSERT_EQ(Disagreement(mutated), "") << Printable(mutated);
        }
    }
}
