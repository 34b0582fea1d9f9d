#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/ChangePassword.h"
#include "support/ScopedLocale.h"

using namespace ChangePassword;

TEST(ChangePassword, TextRulesApplyInTheirOrder)
{
    struct Case {
        const wchar_t* password;
        const wchar_t* confirmation;
        const wchar_t* hint;
        int message;
    };
    const Case cases[] = {
        {L"", L"", L"", 30},
        {L"abcdefgh", L"", L"", 30},
        {L"abcdefg", L"abcdefgX", L"", 10}, // the match is checked before the length
        {L"abcdefgh", L"ABCDEFGH", L"", 10},
        {L"abcdefg", L"abcdefg", L"", 30},
        {L"abcdefgh", L"abcdefgh", L"abcdefgh", 31},
        {L"abcdefgh", L"abcdefgh", L"ABCDEFGH", 31},
        {L"abcdefgh", L"abcdefgh", L"it is abcdefgh", 31},
        {L"abcdefgh", L"abcdefgh", L"abcdefg", 0},
        {L"abcdefgh", L"abcdefgh", L"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckTextPassword(c.password, c.confirmation, c.hint), c.message)
            << c.password << " / " << c.confirmation << " / " << c.hint;
}

// A hint shown in clear at the locked window must not hold the password in
// any letter case; a part of it, or another text, may stay. The same in
// every locale: the toolkit sets the process locale from the environment.
TEST(ChangePassword, AHintHoldingThePasswordIsRefused)
{
    struct Case {
        const wchar_t* hint;
        const wchar_t* password;
        bool reveals;
    };
    const Case cases[] = {
        {L"Zebra-Lodz-123", L"Zebra-Lodz-123", true},
        {L"pw is Zebra-Lodz-123", L"Zebra-Lodz-123", true},
        {L"pw is zebra-LODZ-123!", L"Zebra-Lodz-123", true},
        {L"ZEBRA-LODZ-123 at the end", L"zebra-lodz-123", true},
        {L"Zebra-Lodz-12", L"Zebra-Lodz-123", false}, // a part of it
        {L"Zebra Lodz 123", L"Zebra-Lodz-123", false},
        {L"the animal and the city", L"Zebra-Lodz-123", false},
        {L"", L"Zebra-Lodz-123", false},
        {L"anything", L"", false},
        {L"dots 1235789 drawn", L"1235789", true},                            // a pattern's dots
        {L"pw: \u00e4pfelbaum-7", L"\u00c4pfelbaum-7", true},                 // a umlaut, A umlaut
        {L"\u00c9T\u00c9-\u00d8RESUND", L"\u00e9t\u00e9-\u00f8resund", true}, // e acute, o slash
        {L"\u0161koda \u0153uvre \u017eal \u00ffes", L"\u0160KODA \u0152UVRE \u017dAL \u0178ES", true},
        {L"\u03bcm-8-units", L"\u00b5M-8-UNITS", true}, // the micro sign folds to mu
        {L"STRASSE-12", L"stra\u00dfe-12", false},      // sharp s is one letter, not two
        {L"\u00e4pfelbaum-7", L"Apfelbaum-7", false},   // a letter with a mark is another letter
        {L"Istanbul-1453", L"istanbul-1453", true},     // I folds to i, not to dotless i
        {L"\u0431\u0443\u043a\u0432\u0430-12", L"\u0411\u0423\u041a\u0412\u0410-12", true},
    };
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const CScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.IsSet()) << "the test needs the locale " << locale;
        for (const Case& c : cases)
            EXPECT_EQ(HintRevealsPassword(c.hint, c.password), c.reveals) << c.hint << " / " << c.password;
    }
}

// The rule told before any refusal names the length the refusal checks.
TEST(ChangePassword, TheToldRuleIsTheCheckedLength)
{
    const std::wstring rule = TextPasswordRule();
    EXPECT_NE(rule.find(L"at least " + std::to_wstring(kMinTextLength) + L" characters"), std::wstring::npos) << rule;
    const std::wstring shortest(kMinTextLength, L'k');
    const std::wstring tooShort(kMinTextLength - 1, L'k');
    EXPECT_EQ(CheckTextPassword(shortest, shortest, L""), 0);
    EXPECT_EQ(CheckTextPassword(tooShort, tooShort, L""), 30);
}

TEST(ChangePassword, PatternIsDrawnTwiceAfterAPause)
{
    using Drawn = CPatternPair::Drawn;
    CPatternPair pair;
    EXPECT_EQ(pair.CheckApply(), 22);
    EXPECT_EQ(pair.OnDrawn("12"), Drawn::TooShort);
    EXPECT_FALSE(pair.HasFirst());
    EXPECT_EQ(pair.OnDrawn("123"), Drawn::FirstStored);
    EXPECT_EQ(pair.OnDrawn("123"), Drawn::Ignored); // still pausing
    EXPECT_EQ(pair.CheckApply(), 23);
    pair.EndPause();
    EXPECT_EQ(pair.OnDrawn("1235"), Drawn::Mismatch);
    EXPECT_EQ(pair.CheckApply(), 23);
    EXPECT_EQ(pair.OnDrawn("123"), Drawn::Confirmed);
    EXPECT_EQ(pair.CheckApply(), 0);
    EXPECT_EQ(pair.GetPattern(), "123");
    // A later drawing that differs takes the confirmation back.
    EXPECT_EQ(pair.OnDrawn("321"), Drawn::Mismatch);
    EXPECT_EQ(pair.CheckApply(), 23);
}

TEST(ChangePassword, OfflineChangesAskTheAccountFirstAndRecordTheKind)
{
    struct Case {
        bool offline;
        bool localOnly;
        bool resetRequested;
        bool updateOk;
        bool applied;
        bool changed;
        std::vector<std::string> calls;
        std::wstring_view notice; // what the sheet says beforehand
    };
    const Case cases[] = {
        {false, false, true, false, true, true, {"apply", "mode"}, L""},
        {true, false, false, false, true, true, {"check", "apply", "mode"}, kOfflineNotice},
        {true, false, true, false, true, false, {"check", "update"}, kOfflineNotice},
        {true, false, true, true, true, true, {"check", "update", "apply", "mode"}, kOfflineNotice},
        {false, false, false, false, false, false, {"apply"}, L""},
        // A vault kept on this computer alone asks no service, and says so.
        {true, true, true, false, true, true, {"apply", "mode"}, kLocalOnlyNotice},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoticeFor(c.offline, c.localOnly), c.notice);
        std::vector<std::string> calls;
        int mode = -1;
        ApplyServices services;
        services.offlineMode = [&] { return c.offline; };
        services.localOnly = [&] { return c.localOnly; };
        services.resetPasswordRequested = [&] {
            calls.push_back("check");
            return c.resetRequested;
        };
        services.runUpdatePasswordDialog = [&] {
            calls.push_back("update");
            return c.updateOk;
        };
        services.apply = [&](std::wstring_view password, std::wstring_view hint) {
            EXPECT_EQ(password, L"2589");
            EXPECT_EQ(hint, L"an L");
            calls.push_back("apply");
            return c.applied;
        };
        services.setUnlockMode = [&](UnlockPage kind) {
            calls.push_back("mode");
            mode = static_cast<int>(kind);
        };
        EXPECT_EQ(ApplyNewPassword(services, UnlockPage::Pattern, L"2589", L"an L"), c.changed);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(mode, c.changed ? 1 : -1);
    }
}
