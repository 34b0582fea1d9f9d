/*
 * Checks how settings text is laid over a base set of values, and how the file in the config
 * folder reaches the running process. ApplySettingsText takes the base values and returns a new
 * set, so the tests built on it share no state. The last test writes the file, loads it and reads
 * the process-wide settings back, so it has to save and restore them.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "platform/ProgramSettings.h"

namespace {

TEST(ProgramSettingsTest, CloudSectionOverridesWhatItNames)
{
    const ProgramSettings defaults;
    // A key counts only inside its own section: the address under [Other] must have no effect.
    const ProgramSettings read = ApplySettingsText(defaults, "[Other]\nBaseAddress=https://wrong/\n"
                                                             "[Cloud]\n"
                                                             "BaseAddress=https://127.0.0.1:8443/personal/webclient/\n"
                                                             "CAFile=/tmp/ca.pem\n"
                                                             "ConnectTimeoutMs=500\n"
                                                             "StallSeconds=2\n"
                                                             "JsonTimeoutMs=abc\n"
                                                             "TransferTimeoutMs=-5\n"
                                                             "ZipReplyCap=8589934592\n");
    EXPECT_EQ(read.webClientUrl, L"https://127.0.0.1:8443/personal/webclient/");
    EXPECT_EQ(read.cloudCaFile, "/tmp/ca.pem");
    EXPECT_EQ(read.connectTimeoutMs, 500);
    EXPECT_EQ(read.stallSeconds, 2);
    // Values that are not positive numbers keep the built-in ones.
    EXPECT_EQ(read.jsonTimeoutMs, defaults.jsonTimeoutMs);
    EXPECT_EQ(read.transferTimeoutMs, defaults.transferTimeoutMs);
    // 8589934592 is 8 times 2 to the 30th, too large for 32 bits, so this also shows that the cap
    // is read at full width.
    EXPECT_EQ(read.zipReplyCap, 8ull << 30);
    EXPECT_EQ(read.jsonReplyCap, defaults.jsonReplyCap);
    EXPECT_EQ(read.systemKey, defaults.systemKey);

    const ProgramSettings untouched = ApplySettingsText(defaults, "[Cloud]\n");
    EXPECT_EQ(untouched.webClientUrl, defaults.webClientUrl);
    EXPECT_EQ(untouched.cloudCaFile, "");
}

TEST(ProgramSettingsTest, LockSectionSetsTheIdleTimeWithOrWithoutACloudSection)
{
    const ProgramSettings defaults;
    struct Case {
        const char* text;
        long idleMs;
    };
    // A result of 0 covers three cases: zero itself, text that is no number, and the key in the
    // wrong section.
    for (const Case& c : {Case{"[Lock]\nIdleMs=1500\n", 1500}, Case{"[Cloud]\nStallSeconds=2\n[Lock]\nIdleMs=800\n", 800},
                          Case{"[Lock]\nIdleMs=0\n", 0}, Case{"[Lock]\nIdleMs=soon\n", 0},
                          Case{"[Cloud]\nIdleMs=700\n", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ApplySettingsText(defaults, c.text).idleLockMs, c.idleMs);
    }
}

TEST(ProgramSettingsTest, UpdateSectionSetsTheFeedWithoutACloudSection)
{
    const ProgramSettings defaults;
    const ProgramSettings read =
        ApplySettingsText(defaults, "[Update]\nFeedAddress=https://127.0.0.1:9/feed.xml\nFeedCap=4096\n");
    EXPECT_EQ(read.updateFeedUrl, L"https://127.0.0.1:9/feed.xml");
    EXPECT_EQ(read.updateFeedCap, 4096u);
    const ProgramSettings untouched = ApplySettingsText(defaults, "[Cloud]\nFeedAddress=https://wrong/\n");
    EXPECT_EQ(untouched.updateFeedUrl, defaults.updateFeedUrl);
    EXPECT_EQ(untouched.updateFeedCap, defaults.updateFeedCap);
}

TEST(ProgramSettingsTest, FileInTheConfigFolderIsReadAtStartUp)
{
    // A copy of the values rather than the pointer, so that loading the file can't change what is
    // restored later.
    const ProgramSettings saved = *GetProgramSettings();
    const auto path = GetSettingsFilePath();
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path) << "[Cloud]\nBaseAddress=https://localhost:9/personal/webclient/\nStallSeconds=7\n";
    LoadProgramSettingsFile();
    EXPECT_EQ(GetProgramSettings()->webClientUrl, L"https://localhost:9/personal/webclient/");
    EXPECT_EQ(GetProgramSettings()->stallSeconds, 7);
    // The file has to be gone before the second load below, which would otherwise bring its
    // address back.
    std::filesystem::remove(path);
    SetProgramSettings(saved);

    // No file: nothing changes.
    LoadProgramSettingsFile();
    EXPECT_EQ(GetProgramSettings()->webClientUrl, saved.webClientUrl);
}

} // namespace
