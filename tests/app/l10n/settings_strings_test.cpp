/*
 * Checks the lookup of settings texts by language and key, the filling of named placeholders, and
 * the completeness of both tables. A lookup falls through from the language's column to English,
 * then to the fallback given by the caller, and at last to the key itself.
 */
#include <gtest/gtest.h>

#include "l10n/l10n.h"
#include "l10n/settings_strings.h"
#include "l10n/settings_strings_data.h"

using namespace tessaro;

TEST(SettingsStrings, LooksUpTheLanguageColumnThenFallsBack) {
  EXPECT_EQ(st("fr", "ka.copy"), "Copier");
  EXPECT_EQ(st("en", "ka.copy"), "Copy");
  EXPECT_EQ(st("nl-BE", "ka.copy"), QString::fromUtf8("Kopiëren"));
  EXPECT_EQ(st("es", "ks.g.file"), "Archivo");
  EXPECT_EQ(st("it", "menu.inout"), "Area di lavoro");
  EXPECT_EQ(st("en", "keys.single.sub"), "K, S, T and 1 to 9 without modifier key.");
  // Other languages read the English column.
  EXPECT_EQ(st("de", "ks.g.view"), "View");
  EXPECT_EQ(st("en", "no.such.key"), "no.such.key");
  EXPECT_EQ(st("en", "no.such.key", {}, QString("Fallback")), "Fallback");
}

TEST(SettingsStrings, ReplacesNamedPlaceholders) {
  EXPECT_EQ(st("en", "ks.taken", {{"name", st("en", "ka.copy")}}), QString::fromUtf8("Removed from “Copy”"));
  EXPECT_EQ(st("fr", "ks.taken", {{"name", "Copier"}}), QString::fromUtf8("Retiré de «\u00A0Copier\u00A0»"));
  // Values that are not text are converted; values are not searched again.
  EXPECT_EQ(st("en", "x", {{"x", 1}}, QString("{x} and {x} {y}")), "1 and 1 {y}");
  // Filling is a single pass: the {y} that came in as the value of x is left alone although y has
  // a value.
  EXPECT_EQ(st("en", "x", {{"x", "{y}"}, {"y", "no"}}, QString("{x}")), "{y}");
}

TEST(SettingsStrings, EveryRowIsCompleteAndActionsHaveLabels) {
  for (auto rows : {settings_strings_data::kMain, settings_strings_data::kActions})
    for (const auto& r : rows)
      for (const char* t : r.texts) EXPECT_FALSE(QString::fromUtf8(t).trimmed().isEmpty()) << r.key;
  // A fixed count, so adding or removing an action means changing it here as well.
  EXPECT_EQ(settings_strings_data::kActions.size(), 61u);
  // An absent label would come back as its key, which is why inequality is the test.
  for (const char* lang : {"fr", "en", "nl", "es", "it"}) EXPECT_NE(st(lang, "ka.settings"), "ka.settings");
}
