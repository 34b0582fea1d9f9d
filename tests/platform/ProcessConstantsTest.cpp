/*
 * Checks the cloud addresses, the fixed texts and a path slot that fills once. Endpoint addresses
 * follow the program settings in force at the time of the call, so the first test swaps the
 * process-wide settings and then puts them back. The other tests leave the settings alone.
 */
#include <gtest/gtest.h>

#include "platform/ProcessConstants.h"
#include "platform/ProgramSettings.h"

TEST(ProcessConstants, CloudAddressesFollowTheSetting)
{
    EXPECT_EQ(std::wstring(g_strWebClientUrl), L"https://www.fernhollow.com/personal/webclient/");
    EXPECT_EQ(MakeCloudEndpointUrl(L"login.php"), L"https://www.fernhollow.com/personal/webclient/sync/login.php");

    const auto original = *GetProgramSettings();
    ProgramSettings test = original;
    test.webClientUrl = L"https://127.0.0.1:8443/personal/webclient/";
    SetProgramSettings(test);
    EXPECT_EQ(MakeCloudEndpointUrl(L"getSyncDiff.php"),
              L"https://127.0.0.1:8443/personal/webclient/sync/getSyncDiff.php");
    // The checks before this are EXPECT, which goes on after a failure, so the restore is still
    // reached and later tests see the original address.
    SetProgramSettings(original);
}

TEST(ProcessConstants, FixedTexts)
{
    EXPECT_EQ(g_strSyncPath, L"sync/");
    EXPECT_EQ(g_strUnfiledCategoryName, L"Unfiled");
    EXPECT_EQ(g_strCustomTypeName, L"Custom");
    // ASSERT, since the loop below indexes up to 63 and must not run on a shorter text.
    ASSERT_EQ(g_strBase64Alphabet.size(), 64u);
    // The standard alphabet: every value's character in order.
    for (int value = 0; value < 64; ++value) {
        const char expected = value < 26    ? char('A' + value)
                              : value < 52  ? char('a' + value - 26)
                              : value < 62  ? char('0' + value - 52)
                              : value == 62 ? '+'
                                            : '/';
        EXPECT_EQ(g_strBase64Alphabet[static_cast<std::size_t>(value)], expected);
    }
}

TEST(ProcessConstants, LogPathIsFilledOnceByTheFirstUser)
{
    COnceFilledPath slot;
    EXPECT_TRUE(slot.Get().empty());
    // An empty result is not kept: the next user tries again.
    EXPECT_TRUE(slot.GetOrFill([] { return std::filesystem::path(); }).empty());
    EXPECT_EQ(slot.GetOrFill([] { return std::filesystem::path("/a/log"); }), "/a/log");
    // The slot is already filled, so this result is ignored.
    EXPECT_EQ(slot.GetOrFill([] { return std::filesystem::path("/b/log"); }), "/a/log");
    EXPECT_EQ(slot.Get(), "/a/log");
}
