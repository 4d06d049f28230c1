/*
 * Compares formatted numbers, sizes, rates and file filters with the exact text each interface
 * language should show. The formatters take no language argument: they follow the current catalog,
 * so each block first makes its language current through a scoped object. The first test covers
 * the formatters themselves, the second the functions that screens call on top of them.
 */
#include <gtest/gtest.h>

#include "core/native_pickers.h"
#include "features/export/application/export_sheet_model.h"
#include "features/settings/application/settings_texts.h"
#include "l10n/l10n.h"
#include "l10n/l10n_format.h"

using namespace tessaro;

namespace {

// Runs with `lang` as the interface language, English again after.
struct Speaking {
    explicit Speaking(const char* lang) { L10n::setCurrent(lookupL10n(lang)); }
    // Running in the destructor, the reset also happens when a scope is left early. It goes to
    // English and not to the previous language, so two of these should not be nested.
    ~Speaking() { L10n::setCurrent(lookupL10n("en")); }
};

}  // namespace

TEST(L10nFormat, NumbersTakeTheDecimalMarkAndUnitsOfTheLanguage) {
    struct Row {
        const char* lang;
        QString decimal, shortDecimal, mb, gb, fps, fps2997, bytes, seconds;
    };
    // French differs from the other comma languages in its units too: Mo, Go, Ko and i/s.
    const Row rows[] = {
        {"en", "1234.50", "2.5", "9.5 MB", "1.00 GB", "30 fps", "29.97 fps", "1.5 KB", "0.5 s"},
        {"es", "1234,50", "2,5", "9,5 MB", "1,00 GB", "30 fps", "29,97 fps", "1,5 KB", "0,5 s"},
        {"fr", "1234,50", "2,5", "9,5 Mo", "1,00 Go", "30 i/s", "29,97 i/s", "1,5 Ko", "0,5 s"},
        {"it", "1234,50", "2,5", "9,5 MB", "1,00 GB", "30 fps", "29,97 fps", "1,5 KB", "0,5 s"},
        {"nl", "1234,50", "2,5", "9,5 MB", "1,00 GB", "30 fps", "29,97 fps", "1,5 KB", "0,5 s"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lang);
        Speaking speaking(r.lang);
        EXPECT_EQ(fmtDecimal(1234.5, 2), r.decimal);  // never grouped
        EXPECT_EQ(fmtShortDecimal(2.50, 2), r.shortDecimal);
        EXPECT_EQ(fmtMb(9.5, 1), r.mb);
        EXPECT_EQ(fmtGb(1, 2), r.gb);
        EXPECT_EQ(fmtFps(30), r.fps);
        EXPECT_EQ(fmtFps(29.97), r.fps2997);
        // 1536 / 1024 = 1.5, so the units step by 1024.
        EXPECT_EQ(fmtBytes(1536), r.bytes);
        EXPECT_EQ(fmtSeconds(0.5, 1), r.seconds);
    }
    // -0.04 rounds to zero at one decimal, and the minus sign must go with it.
    EXPECT_EQ(fmtDecimal(-0.04, 1), "0.0");
    // The short form drops trailing zeros, and the decimal mark when nothing is left after it.
    EXPECT_EQ(fmtShortDecimal(3.0, 3), "3");
}

// The places that used to write French units and a full stop in every language.
TEST(L10nFormat, ScreensWriteSizesAndRatesInTheirLanguage) {
    {
        Speaking speaking("en");
        EXPECT_EQ(sizeEstimateText(9.5), "≈ 9.5 MB");
        // From 10 upwards the estimate loses its decimal: 10.4 becomes 10.
        EXPECT_EQ(sizeEstimateText(10.4), "≈ 10 MB");
        EXPECT_EQ(sizeText(1048576), "1.0 MB");
        // Half a kilobyte shows as 1 KB, not as 0.
        EXPECT_EQ(sizeText(512), "1 KB");
        EXPECT_EQ(sizeText(1073741824), "1.00 GB");
        // The input is in megabytes: 8192 / 1024 = 8.0, while 16384 gives 16 without a decimal.
        EXPECT_EQ(memoryText(8192), "8.0 GB");
        EXPECT_EQ(memoryText(16384), "16 GB");
        EXPECT_EQ(pickFilters(PickType::video).front().left(7), "Video (");
        EXPECT_EQ(pickFilters(PickType::any), QStringList{"All files (*)"});
    }
    {
        Speaking speaking("fr");
        // The number of decimals is chosen before rounding: 9.96 is below 10, so it keeps one and
        // reads 10,0 instead of 10.
        EXPECT_EQ(sizeEstimateText(9.96), "≈ 10,0 Mo");
        EXPECT_EQ(sizeText(1073741824), "1,00 Go");
        EXPECT_EQ(memoryText(8192), "8,0 Go");
        EXPECT_EQ(pickFilters(PickType::any), QStringList{"Tous les fichiers (*)"});
    }
    {
        Speaking speaking("nl");
        EXPECT_EQ(sizeEstimateText(9.5), "≈ 9,5 MB");
        EXPECT_EQ(pickFilters(PickType::image).front().left(14), "Afbeeldingen (");
        EXPECT_EQ(pickFilters(PickType::custom, {"tessaro"}), QStringList{"Bestanden (*.tessaro)"});
    }
}
