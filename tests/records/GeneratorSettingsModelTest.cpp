/*
 * Tests the model behind the password generator's settings: how stored preferences open it, how
 * symbols, pronounceable and the presets act on one another, and how lengths are held in range.
 * The model is built from the shared preferences, and a successful Generate writes the classes
 * back to them, so the fixture restores classes and length after each test. A recording UI catches
 * the refusal when no class is chosen.
 */
#include "records/GeneratorSettingsModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/RecordingUIServices.h"

namespace {

class GeneratorSettingsModelTest : public ::testing::Test {
protected:
    void SetUp() override { prefs = CAppPrefMgr::GetInstance()->GetPrefs(); }
    void TearDown() override
    {
        // The preferences come from one shared instance, and the Generate test counts on finding
        // 15 in them when it starts.
        prefs->SetGeneratorCharClasses(15);
        prefs->SetGeneratorLength(8);
    }
    CScopedRecordingUI ui;
    std::shared_ptr<CINIAppPrefs> prefs;
};

TEST_F(GeneratorSettingsModelTest, OpensFromTheStoredClassesAndLength)
{
    struct Case {
        int classes, length;
        bool symbols, pronounceable, enabled;
        int opened;
        int preset; // the one the Strength box names
    };
    // In the stored bits 2 stands for capitals, 8 for symbols and 32 for pronounceable. So 47 = 1
    // + 2 + 4 + 8 + 32 asks for symbols and pronounceable together and opens without the latter,
    // while 7 opens pronounceable although 32 is not set. A stored length of 2 opens as 8; one of
    // 40 is cut to the maximum.
    const Case cases[] = {
        {47, 2, true, false, false, 8, CGeneratorSettingsModel::kHigh}, // symbols on: never pronounceable
        {7, 40, false, true, true, 30, CGeneratorSettingsModel::kLow},  // symbols off: pronounceable, at most 30
        {15, 40, true, false, false, 32, CGeneratorSettingsModel::kHigh},
        {15, 12, true, false, false, 12, CGeneratorSettingsModel::kHigh},
        {9, 12, true, false, false, 12, -1}, // a mix no preset makes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classes);
        prefs->SetGeneratorCharClasses(c.classes);
        prefs->SetGeneratorLength(c.length);
        const CGeneratorSettingsModel model(*prefs);
        EXPECT_EQ(model.symbols, c.symbols);
        EXPECT_EQ(model.pronounceable, c.pronounceable);
        EXPECT_EQ(model.IsPronounceableEnabled(), c.enabled);
        EXPECT_EQ(model.length, c.opened);
        EXPECT_EQ(model.MatchingPreset(), c.preset);
        EXPECT_FALSE(model.IsOkEnabled());
    }
}

TEST_F(GeneratorSettingsModelTest, SymbolsPresetsAndLengthSteps)
{
    CGeneratorSettingsModel model(*prefs);
    model.SetSymbols(false);
    EXPECT_TRUE(model.pronounceable);
    EXPECT_TRUE(model.IsPronounceableEnabled());
    model.SetSymbols(true);
    EXPECT_FALSE(model.pronounceable);
    EXPECT_FALSE(model.IsPronounceableEnabled());

    struct Case {
        int preset;
        bool lower, upper, digits, symbols, pronounceable, enabled;
    };
    const Case cases[] = {
        {CGeneratorSettingsModel::kHigh, true, true, true, true, false, false},
        {CGeneratorSettingsModel::kMedium, true, false, true, true, true, false},
        {CGeneratorSettingsModel::kLow, true, true, true, false, true, true},
    };
    // Medium turns on symbols and pronounceable together, which SetSymbols(true) does not leave
    // standing, so the pronounceable box is on but disabled. Low must stay the last case: the
    // steps after the loop start from it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        model.ApplyPreset(c.preset);
        EXPECT_EQ(model.lower, c.lower);
        EXPECT_EQ(model.upper, c.upper);
        EXPECT_EQ(model.digits, c.digits);
        EXPECT_EQ(model.symbols, c.symbols);
        EXPECT_EQ(model.pronounceable, c.pronounceable);
        EXPECT_EQ(model.IsPronounceableEnabled(), c.enabled);
        EXPECT_EQ(model.MatchingPreset(), c.preset);
    }
    model.upper = false; // Low but for a class: no preset
    EXPECT_EQ(model.MatchingPreset(), -1);
    model.upper = true;
    model.ApplyPreset(-1);
    EXPECT_TRUE(model.pronounceable);

    // Pronounceable passwords stop at 30: no longer length is offered.
    ASSERT_TRUE(model.pronounceable);
    EXPECT_EQ(model.MaxLength(), 30);
    // From 29 a step of 5 stops at 30; with pronounceable off, 30 + 5 stops at 32. Turning
    // pronounceable on again, directly or by switching symbols off, pulls the length back to 30.
    model.length = 29;
    model.StepLength(5);
    EXPECT_EQ(model.length, 30);
    model.SetPronounceable(false);
    model.StepLength(5);
    EXPECT_EQ(model.length, 32);
    model.SetPronounceable(true);
    EXPECT_EQ(model.length, 30);
    model.SetSymbols(true);
    model.StepLength(1);
    EXPECT_EQ(model.length, 31);
    model.SetSymbols(false);
    EXPECT_EQ(model.length, 30);
    model.length = 5;
    // 5 - 3 would be 2, but a step down stops at 4.
    model.StepLength(-3);
    EXPECT_EQ(model.length, 4);
}

TEST_F(GeneratorSettingsModelTest, GenerateRefusesNoClassAndDrawsTenSortedCandidates)
{
    CGeneratorSettingsModel model(*prefs);
    model.lower = model.upper = model.digits = false;
    // Switching symbols off turns pronounceable on, but that is no class by itself: Generate still
    // refuses and leaves the stored classes alone.
    model.SetSymbols(false);
    EXPECT_FALSE(model.Generate());
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), kNoClassChosenText);
    EXPECT_FALSE(model.IsOkEnabled());
    EXPECT_EQ(prefs->GetGeneratorCharClasses(), 15);

    // Medium: pronounceable syllables of small letters, digits and symbols.
    model.ApplyPreset(CGeneratorSettingsModel::kMedium);
    // Assigned directly, the length can stand above the pronounceable limit; Generate itself
    // brings it down to 30.
    model.length = 32;
    ASSERT_TRUE(model.Generate());
    EXPECT_EQ(model.length, 30);
    EXPECT_EQ(prefs->GetGeneratorCharClasses(), 1 | 4 | 8 | 32);
    ASSERT_EQ(model.Candidates().size(), 10u);
    EXPECT_TRUE(std::is_sorted(model.Candidates().begin(), model.Candidates().end()));
    EXPECT_TRUE(model.IsOkEnabled());
    for (const std::wstring& candidate : model.Candidates()) {
        EXPECT_EQ(candidate.size(), 30u) << "pronounceable passwords stop at 30";
        EXPECT_TRUE(std::none_of(candidate.begin(), candidate.end(), [](wchar_t c) { return std::iswupper(c); }));
    }

    model.ApplyPreset(CGeneratorSettingsModel::kHigh);
    model.length = 12;
    ASSERT_TRUE(model.Generate());
    for (const std::wstring& candidate : model.Candidates())
        EXPECT_EQ(candidate.size(), 12u);
}

} // namespace
