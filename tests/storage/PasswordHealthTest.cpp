/*
 * Checks the analysis that sorts web login records into repeated, weak and old passwords, the
 * rechecks that shrink those lists after edits, and the strength rules behind the weak list. The
 * fixture tests add records to a list in memory, run the analysis and compare the record pointers
 * it returns, order included. Age is measured against a fake clock, which has to be set before the
 * analysis runs because the cutoff follows it. The strength tests call the quick rule, the score
 * thresholds and the estimator directly, without records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "session/SessionState.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "storage/PasswordHealth.h"
#include "storage/PasswordStrength.h"
#include "support/FakeTime.h"
#include "support/MasterPassword.h"

namespace {

// 2023-06-15 00:00:00 on the calendar (Python: calendar.timegm).
constexpr std::int64_t kJune15_2023 = 1686787200;
// The fake clock is constructed from nanoseconds but moved later with SetNowSeconds, so only the
// constructor argument is scaled.
constexpr std::int64_t kNanos = 1'000'000'000;

class PasswordHealthTest : public ::testing::Test {
protected:
    // Starts two password ages after June 15, 2023, so a record dated January 01, 2000 is old
    // without moving the clock.
    PasswordHealthTest() : time((kJune15_2023 + 2 * kOldPasswordAgeSeconds) * kNanos)
    {
        EXPECT_TRUE(types.AddDefaultTypesNow(owner));
        webLogins = types.FindByName(L"Web Logins");
        // Fatal assertions cannot be used in a constructor, so a missing type is reported here and
        // the test still goes on.
        EXPECT_NE(webLogins, nullptr);
        servers = types.FindByName(L"Servers");
        EXPECT_NE(servers, nullptr);
        records.SetOwner(&owner);
    }

    // Field 2 takes the password as raw bytes and field 9 the date text; without a type the record
    // is a web login. The count is read before the record joins the list, so the first one gets id
    // 1 and "login 1".
    CRecord* Add(const std::string& password, const std::wstring& date = L"", CTypeItem* type = nullptr)
    {
        auto* record = owner.Create<CRecord>();
        record->SetLocalId(records.GetCount() + 1);
        EXPECT_TRUE(record->SetFieldValue(0, L"login " + std::to_wstring(records.GetCount() + 1)));
        EXPECT_TRUE(record->SetFieldValueRaw(2, password));
        EXPECT_TRUE(record->SetFieldValue(9, date));
        record->SetTypeItem(type ? type : webLogins);
        records.AddItem(record);
        return record;
    }

    PasswordHealthResult Analyze(PasswordStrengthRule rule = PasswordStrengthRule::Quick)
    {
        return AnalyzePasswordHealth(records, types, rule);
    }

    CScopedMasterPassword master;
    CScopedFakeTime time;
    // Declared before the lists and so destroyed after them: the records they point to are created
    // by this owner.
    CItemOwner owner;
    CTypesList types;
    CRecordList records;
    CTypeItem* webLogins = nullptr;
    CTypeItem* servers = nullptr;
};

using Records = std::vector<CRecord*>;

} // namespace

TEST_F(PasswordHealthTest, RepeatedPasswordsStandTogetherLastMetGroupFirst)
{
    auto* p1 = Add("Pa55word");
    auto* q1 = Add("Qu1ckfox");
    auto* single = Add("Only0nce");
    auto* p2 = Add("Pa55word");
    auto* q2 = Add("Qu1ckfox");
    auto* p3 = Add("Pa55word");
    const auto result = Analyze();
    // p3 is the last repeat added, yet its group comes second: a group's place does not follow its
    // latest member. Within a group the records keep the order they were added in.
    EXPECT_EQ(result.repeatedPasswords, (Records{q1, q2, p1, p2, p3}));
    EXPECT_EQ(result.webLoginCount, 6);
    EXPECT_TRUE(result.weakPasswords.empty());
    (void)single;

    // Nothing changed: the recheck keeps the order.
    auto repeated = result.repeatedPasswords;
    RecheckRepeatedPasswords(repeated);
    EXPECT_EQ(repeated, result.repeatedPasswords);
}

TEST_F(PasswordHealthTest, LetterCaseCountsAndEmptyPasswordsAreRepeatedAndWeak)
{
    // These two differ only in letter case, so they must not form a group; both also pass either
    // strength rule.
    Add("Gx7!pLq2Rz");
    Add("gx7!plq2rz");
    auto* e1 = Add("");
    auto* e2 = Add("");
    for (auto rule : {PasswordStrengthRule::Quick, PasswordStrengthRule::Thorough}) {
        const auto result = Analyze(rule);
        EXPECT_EQ(result.repeatedPasswords, (Records{e1, e2}));
        EXPECT_EQ(result.weakPasswords, (Records{e1, e2}));
    }
}

TEST(PasswordStrength, QuickRule)
{
    const struct {
        const char* password;
        bool weak;
    } cases[] = {
        {"abcdef1", false}, // six letters and a digit
        {"1abcde", false},  // exactly six bytes
        {"abcdefg", true},  // no digit
        {"1234567", true},  // no letter
        {"ab1", true},      // shorter than six bytes
        {"abc1!", true},
        {"", true},
        {"\xC3\xA9\xC3\xA8\xC3\xA0\x31\x32\x33", true}, // letters outside ASCII do not count
        {"!!!!!!Z9", false},
    };
    // The accented case is nine bytes long and has digits, so only its lack of an ASCII letter
    // makes it weak.
    for (const auto& c : cases)
        EXPECT_EQ(IsWeakPasswordQuick(c.password), c.weak) << c.password;
}

TEST(PasswordStrength, ScoreFromEntropyUsesZxcvbnThresholds)
{
    // Each threshold belongs to the higher score: log2(1005), about 9.97 bits, scores 1, and a
    // hair less scores 0. Negative and NaN input must fall to 0, infinity to 4.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double bits;
        int score;
    } cases[] = {
        {0, 0},
        {std::log2(1005.0) - 1e-9, 0},
        {std::log2(1005.0), 1},
        {std::log2(1e6 + 5) - 1e-9, 1},
        {std::log2(1e6 + 5), 2},
        {std::log2(1e8 + 5), 3},
        {std::log2(1e10 + 5) - 1e-9, 3},
        {std::log2(1e10 + 5), 4},
        {200, 4},
        {inf, 4},
        {-1, 0},
        {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZxcvbnScoreFromEntropy(c.bits), c.score) << c.bits;
}

TEST(PasswordStrength, ThoroughRuleOnObviousCases)
{
    const CPasswordStrengthEstimator estimator;
    for (const char* weak : {"", "password", "123456", "qwerty", "aaaaaaaa", "password1"})
        EXPECT_TRUE(estimator.IsWeak(weak)) << weak << " scored " << estimator.Score(weak);
    for (const char* strong : {"tR7#qLz!9vXe@2Wm", "Vq8$kP2!mZ4&xN7w", "correct-HORSE-battery-staple-97"})
        EXPECT_EQ(estimator.Score(strong), 4) << strong;
    // Passes the quick rule but is a dictionary word with a digit.
    EXPECT_FALSE(IsWeakPasswordQuick("password1"));
}

TEST(PasswordStrength, EstimatorSeesAtMost256BytesAndNoHalfCharacter)
{
    const CPasswordStrengthEstimator estimator;
    std::string lengthy;
    // Steps through 90 printable ASCII characters, starting '!', 'z', 'y', so the cut at 256 bytes
    // never splits a character here.
    for (int i = 0; i < 20000; ++i)
        lengthy += char('!' + (i * 7919) % 90);
    EXPECT_EQ(estimator.EntropyBits(lengthy), estimator.EntropyBits(lengthy.substr(0, 256)));

    // A two-byte character across the limit is left out whole.
    std::string split(255, 'k');
    // The two-byte character fills bytes 256 and 257, so a plain cut at 256 would keep half of it.
    split.append("\xC3\xA9").append("tail");
    EXPECT_EQ(estimator.EntropyBits(split), estimator.EntropyBits(std::string(255, 'k')));
    // The text ends at its first zero byte.
    EXPECT_EQ(estimator.EntropyBits(std::string("abc\0def", 7)), estimator.EntropyBits("abc"));
}

TEST_F(PasswordHealthTest, QuickAndThoroughRulesChooseDifferentWeakRecords)
{
    auto* word = Add("password1");
    auto* random = Add("tR7#qLz!9vXe@2Wm");
    auto* shortOne = Add("Ab1");
    // "password1" passes with nine bytes, letters and a digit; "Ab1" fails on length alone.
    EXPECT_EQ(Analyze(PasswordStrengthRule::Quick).weakPasswords, (Records{shortOne}));
    EXPECT_EQ(Analyze(PasswordStrengthRule::Thorough).weakPasswords, (Records{word, shortOne}));
    (void)random;

    // The session's flag chooses the rule in force.
    auto& session = CSessionState::GetInstance();
    session.checkWeakPasswords = 1;
    EXPECT_EQ(GetPasswordStrengthRuleInForce(), PasswordStrengthRule::Thorough);
    session.checkWeakPasswords = 0;
    EXPECT_EQ(GetPasswordStrengthRuleInForce(), PasswordStrengthRule::Quick);
}

TEST_F(PasswordHealthTest, OldIsMoreThan365DaysBeforeNow)
{
    auto* dated = Add("Abcdef12", L"June 15, 2023");
    Add("Abcdef13", L"");
    Add("Abcdef14", L"not a date");
    // Read leniently as March 2, 2001, this date would be old; like the empty and unreadable ones,
    // it must not count.
    Add("Abcdef15", L"February 30, 2001");

    // The cutoff is now minus the allowed age, and only a date before it is old. Here it equals
    // the record's date, so nothing is found; one second later it is June 15 plus 1 and the record
    // is old.
    time.Clock().SetNowSeconds(kJune15_2023 + kOldPasswordAgeSeconds);
    EXPECT_TRUE(Analyze().oldPasswords.empty());
    time.Clock().SetNowSeconds(kJune15_2023 + kOldPasswordAgeSeconds + 1);
    EXPECT_EQ(Analyze().oldPasswords, (Records{dated}));
    EXPECT_EQ(GetOldPasswordCutoff(), kJune15_2023 + 1);
    EXPECT_TRUE(IsPasswordOld(*dated, GetOldPasswordCutoff()));
}

TEST_F(PasswordHealthTest, OnlyLiveRecordsOfATypeNamedExactlyWebLogins)
{
    CTypeItem userType;
    EXPECT_TRUE(userType.SetName(L"Web Logins"));
    CTypeItem lowerCase;
    EXPECT_TRUE(lowerCase.SetName(L"web logins"));
    types.AddItem(&userType);
    types.AddItem(&lowerCase);
    // Never added to the types list, yet its record is counted below: the name decides, not
    // membership of the list.
    CTypeItem outsideList;
    EXPECT_TRUE(outsideList.SetName(L"Web Logins"));

    auto* builtIn = Add("");
    auto* user = Add("", L"", &userType);
    auto* outside = Add("", L"", &outsideList);
    Add("", L"", &lowerCase);
    Add("", L"", servers);
    // Add has already put the record in the list, so the analysis itself has to skip it.
    Add("")->SetDeleted(true);
    Add("")->SetTypeItem(nullptr);

    auto result = Analyze();
    EXPECT_EQ(result.webLoginCount, 3);
    EXPECT_EQ(result.weakPasswords, (Records{builtIn, user, outside}));

    // The user renames the built-in type: its records are no longer examined.
    EXPECT_TRUE(webLogins->SetName(L"Website Logins"));
    // The two remaining records share the empty password, so they still form a repeated group.
    result = Analyze();
    EXPECT_EQ(result.webLoginCount, 2);
    EXPECT_EQ(result.repeatedPasswords, (Records{user, outside}));
}

TEST_F(PasswordHealthTest, NothingFoundWithoutWebLogins)
{
    // The empty password and the old date would put this record in two of the lists if its type
    // were not checked first.
    Add("", L"January 01, 2000", servers);
    const auto result = Analyze(PasswordStrengthRule::Thorough);
    EXPECT_EQ(result.webLoginCount, 0);
    EXPECT_TRUE(result.repeatedPasswords.empty() && result.weakPasswords.empty() && result.oldPasswords.empty());
}

TEST_F(PasswordHealthTest, RechecksOnlyThinTheLists)
{
    auto* a = Add("abc", L"January 01, 2000");
    auto* b = Add("abc", L"January 01, 2000");
    auto* c = Add("xyz", L"January 01, 2000");
    auto* d = Add("xyz", L"January 01, 2000");
    auto* e = Add("Strong0ne", L"January 01, 2000");
    auto result = Analyze();
    ASSERT_EQ(result.repeatedPasswords, (Records{c, d, a, b}));
    ASSERT_EQ(result.weakPasswords, (Records{a, b, c, d}));
    ASSERT_EQ(result.oldPasswords, (Records{a, b, c, d, e}));

    // a gets a strong unique password, c is deleted, e's date is cleared,
    // and e now shares b's password (it was never in the repeated list).
    EXPECT_TRUE(a->SetFieldValueRaw(2, "N3wUnique"));
    c->SetDeleted(true);
    EXPECT_TRUE(e->SetFieldValue(9, L""));
    EXPECT_TRUE(e->SetFieldValueRaw(2, "abc"));

    // With a changed and c deleted, b and d are each alone. Only records already in the list are
    // compared, so e sharing "abc" with b does not bring b's group back.
    RecheckRepeatedPasswords(result.repeatedPasswords);
    EXPECT_TRUE(result.repeatedPasswords.empty());
    // e now has the weak password "abc" but was not in this list, so it is not added.
    RecheckWeakPasswords(result.weakPasswords, PasswordStrengthRule::Quick);
    EXPECT_EQ(result.weakPasswords, (Records{b, d}));
    // a stays because its new password left the date in field 9 as it was.
    RecheckOldPasswords(result.oldPasswords);
    EXPECT_EQ(result.oldPasswords, (Records{a, b, d}));
}

TEST_F(PasswordHealthTest, RepeatedRecheckRegroupsInListOrder)
{
    auto* p1 = Add("Pa55word");
    auto* q1 = Add("Qu1ckfox");
    auto* p2 = Add("Pa55word");
    auto* q2 = Add("Qu1ckfox");
    auto* q3 = Add("Qu1ckfox");
    auto repeated = Analyze().repeatedPasswords;
    ASSERT_EQ(repeated, (Records{q1, q2, q3, p1, p2}));
    EXPECT_TRUE(q2->SetFieldValueRaw(2, "Pa55word"));
    RecheckRepeatedPasswords(repeated);
    // Groups now follow their first member in the list passed in, unlike the analysis, which puts
    // the last met group first. q1 opens one group and takes q3; q2 stands before p1, so it opens
    // the next and leads p1 and p2.
    EXPECT_EQ(repeated, (Records{q1, q3, q2, p1, p2}));
}
