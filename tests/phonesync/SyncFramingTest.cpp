/*
 * Checks the text rules of the phone protocol without opening a socket: size texts, search
 * requests, answers of fixed layout, file names, and the splitting of a byte stream into command
 * words. The tests mostly run inputs through one function and compare the result, where
 * std::nullopt or false stands for a refusal. They share no state. Only in the tokenizer test does
 * the order of calls matter, because a Feed adds to whatever the earlier calls left unread.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phonesync/SyncFraming.h"

namespace {

// The size travels with the pointer, so zero bytes inside the text reach the parser. The span
// points into the caller's text and must not outlive it.
std::span<const std::uint8_t> TextBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SyncFramingTest, SizeTextsAreDigitsOnlyWithinTheKindsMaximum)
{
    // The limit on digits is separate from the limit on the value: nine digits pass at 999999999,
    // while "0000000001" is only 1 and is still refused. The explicit length of 10 keeps the zero
    // byte and the seven letters after it in the input, which parses as 12.
    const struct {
        std::string text;
        std::uint32_t maximum;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"0", 10, 0},
        {"4097", 5000, 4097},
        {std::string("12\0garbage", 10), 100, 12},
        {"999999999", 999999999, 999999999},
        {"0000000001", 999999999, std::nullopt}, // ten digits
        {"5001", 5000, std::nullopt},
        {"", 10, std::nullopt},
        {"-1", 10, std::nullopt},
        {"+1", 10, std::nullopt},
        {" 1", 10, std::nullopt},
        {"12a", 1000, std::nullopt},
        {"1e3", 5000, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSizeText(c.text, c.maximum), c.expected) << c.text;
    EXPECT_EQ(MaxSyncFileSize(SyncFileKind::PhoneDatabase), 64u << 20);
    EXPECT_EQ(MaxSyncFileSize(SyncFileKind::XmlDocument), 64u << 20);
    EXPECT_EQ(MaxSyncFileSize(SyncFileKind::Attachment), 64u << 20);
    EXPECT_EQ(MaxSyncFileSize(SyncFileKind::Icon), 1u << 20);
}

TEST(SyncFramingTest, SearchesAreJudgedAsTextUpToTheirFirstZero)
{
    EXPECT_TRUE(ContainsKeyword(TextBytes("xx iPhoneSyncRequest yy"), "iPhoneSyncRequest"));
    EXPECT_FALSE(ContainsKeyword(TextBytes("iPhoneSyncReques"), "iPhoneSyncRequest")); // first sixteen letters
    // The length of 20 counts two letters, the zero and the whole keyword. The keyword is there in
    // full but stands behind the zero, so it must not be found.
    EXPECT_FALSE(ContainsKeyword(TextBytes(std::string_view("ab\0iPhoneSyncRequest", 20)), "iPhoneSyncRequest"));

    // "000005000" has the value of an accepted port and is refused for its form. The last request
    // is 24 bytes long, "80" followed by three zeros, as from a sender that transmits its whole
    // buffer.
    const struct {
        std::string_view request;
        std::optional<std::uint16_t> port;
    } ports[] = {
        {"AndroidSyncRequest|5000", 5000},
        {"AndroidSyncRequest|1", 1},
        {"AndroidSyncRequest|65535", 65535},
        {"AndroidSyncRequest", std::nullopt},
        {"AndroidSyncRequest|", std::nullopt},
        {"AndroidSyncRequest|0", std::nullopt},
        {"AndroidSyncRequest|70000", std::nullopt},
        {"AndroidSyncRequest|5x", std::nullopt},
        {"AndroidSyncRequest|-5", std::nullopt},
        {"AndroidSyncRequest|000005000", std::nullopt},
        {std::string_view("AndroidSyncRequest|80\0\0\0", 24), 80},
    };
    for (const auto& c : ports)
        EXPECT_EQ(ParseAndroidReplyPort(TextBytes(c.request)), c.port) << c.request;
}

TEST(SyncFramingTest, AnswersHaveTheirFixedLayout)
{
    const auto iphone = BuildIPhoneAnswer("desk.example.net");
    // The fields add up as 256 bytes for the name, 30 for "8" and 30 for "10", 316 in all, which
    // puts the last byte at 315. Building each string from a bare pointer also checks that a zero
    // ends the field.
    ASSERT_EQ(iphone.size(), 316u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(iphone.data())), "desk.example.net");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(iphone.data() + 256)), "8");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(iphone.data() + 286)), "10");
    EXPECT_EQ(iphone[315], 0);

    // A name longer than its field is cut and still ends with a zero byte.
    const auto host = BuildHostNameAnswer(std::string(300, 'h'));
    // Of the 300 letters 99 fit, at 0 to 98, and byte 99 is kept for the zero.
    ASSERT_EQ(host.size(), 100u);
    EXPECT_EQ(host[98], 'h');
    EXPECT_EQ(host[99], 0);
    EXPECT_EQ(BuildIPhoneAnswer(std::string(400, 'h'))[255], 0);
}

TEST(SyncFramingTest, PhoneFileNamesStayInsideOurFolder)
{
    for (const std::string_view bad : {"", ".", "..", "../x.db", "a/b", "a\\b", "C:x", "/etc/passwd"})
        EXPECT_FALSE(SafeSyncFileName(bad)) << bad;
    EXPECT_FALSE(SafeSyncFileName(std::string_view("a\0b", 3)));
    EXPECT_FALSE(SafeSyncFileName("line\nbreak"));
    EXPECT_FALSE(SafeSyncFileName(std::string(256, 'a')));
    EXPECT_EQ(SafeSyncFileName("phone.db"), "phone.db");
    // Two leading dots alone do not make a name a way out of the folder; only the exact name ".."
    // does.
    EXPECT_EQ(SafeSyncFileName("..hidden"), "..hidden");
}

TEST(SyncFramingTest, EachListTakesOnlyNamesOfItsOwnForm)
{
    using K = SyncFileKind;
    // Attachments take one to eight characters before ".tfa", so nine are refused, and so is a
    // capital letter. Icons take up to ten digits without a leading zero. The database name is
    // compared with its case: the second entry differs from the first in one "b".
    const struct {
        K kind;
        const char* name;
        bool accepted;
    } cases[] = {
        {K::PhoneDatabase, "TarnwickDataBase.db", true},
        {K::PhoneDatabase, "TarnwickDatabase.db", false},
        {K::PhoneDatabase, "../TarnwickDataBase.db", false},
        {K::Attachment, "1.tfa", true},
        {K::Attachment, "7fffffff.tfa", true},
        {K::Attachment, "123456789.tfa", false},
        {K::Attachment, "1.TFA", false},
        {K::Attachment, "A.tfa", false},
        {K::Attachment, ".tfa", false},
        {K::Attachment, "../x.tfa", false},
        {K::Attachment, "Files/1.tfa", false},
        {K::Attachment, "1.tfa.png", false},
        {K::Icon, "12.png", true},
        {K::Icon, "1234567890.png", true},
        {K::Icon, "012.png", false},
        {K::Icon, "0.png", false},
        {K::Icon, "12345678901.png", false},
        {K::Icon, "a.png", false},
        {K::Icon, "12.PNG", false},
        {K::Icon, "/abs/12.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptedSyncFileName(c.kind, c.name), c.accepted) << c.name;
}

TEST(SyncFramingTest, TokenizerSplitsKnownWordsAndKeepsTheRest)
{
    CCommandTokenizer tokenizer({"OK", "FileSend", "FileSendDone"});
    tokenizer.Feed("OKOK");
    EXPECT_EQ(tokenizer.Next(), "OK");
    EXPECT_EQ(tokenizer.Next(), "OK");
    EXPECT_EQ(tokenizer.Next(), std::nullopt);

    // The longer word wins, and a word split over two segments waits.
    tokenizer.Feed("FileSendDoneFile");
    // Taking "FileSendDone" leaves "File", which could still become either of two known words.
    // Next therefore gives nothing, and WaitsForMore tells this apart from an empty buffer.
    EXPECT_EQ(tokenizer.Next(), "FileSendDone");
    EXPECT_EQ(tokenizer.Next(), std::nullopt);
    EXPECT_TRUE(tokenizer.WaitsForMore());
    tokenizer.Feed("SendOK");
    // The buffer now reads "FileSendOK". The "O" rules out "FileSendDone", so the shorter word is
    // complete.
    EXPECT_EQ(tokenizer.Next(), "FileSend");
    EXPECT_EQ(tokenizer.Next(), "OK");

    // Other text (a file name) is one message, even with a word inside.
    tokenizer.Feed("BOOK.db");
    EXPECT_EQ(tokenizer.Next(), "BOOK.db");
    tokenizer.Feed("Fil");
    // "Fil" begins a known word, so Next would hold it back. TakeRest hands it over as it stands
    // and empties the buffer.
    EXPECT_EQ(tokenizer.TakeRest(), "Fil");
    EXPECT_TRUE(tokenizer.Empty());
}

} // namespace
