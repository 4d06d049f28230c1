/*
 * Checks the generated catalogs on two levels. The raw tables are walked entry by entry for gaps,
 * broken text, mismatched arguments and punctuation, while the catalog objects are asked for
 * finished sentences in given languages. Between the two lie the rules for plural forms and for
 * resolving a language tag. The current catalog is shared by the process, so the test that
 * replaces it sets English again at the end.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <map>
#include <set>

#include "l10n/l10n.h"
#include "l10n/l10n_data.h"
#include "l10n/settings_strings_data.h"

using namespace tessaro;

namespace {

// The catalogs come in the order of supportedLanguages(), one for each.
std::vector<std::shared_ptr<const L10n>> allCatalogs() {
  std::vector<std::shared_ptr<const L10n>> out;
  for (const QString& lang : supportedLanguages()) out.push_back(lookupL10n(lang));
  return out;
}

// Returns the placeholder digits in order of appearance, repeats included: "{0} of {1}" gives 0,
// 1. Comparing two such lists therefore checks number, identity and order of the arguments at
// once.
QStringList placeholders(const char* text) {
  QStringList out;
  static const QRegularExpression re("\\{(\\d)\\}");
  for (auto it = re.globalMatch(QString::fromUtf8(text)); it.hasNext();) out << it.next().captured(1);
  return out;
}

}  // namespace

TEST(L10nCatalog, EveryTextIsPresentInEveryLanguageWithTheSameArguments) {
  // Collects the forms seen for each key; whether they make a full set can only be judged after
  // all entries have been read.
  std::map<std::string, std::set<std::string>> forms;
  for (const auto& e : l10n_data::kEntries) {
    // Asserted, not just expected, because the slot indexes the text tables right below.
    ASSERT_GE(e.slot, 0);
    ASSERT_LT(e.slot, l10n_data::kSlotCount);
    forms[e.key].insert(e.form);
    // Row 0 of the table is English, the reference for the other rows.
    const QStringList english = placeholders(l10n_data::kTexts[0][e.slot]);
    for (int lang = 0; lang < 5; ++lang) {
      const QString text = QString::fromUtf8(l10n_data::kTexts[lang][e.slot]);
      // The table's rows follow the order of supportedLanguages(); a change to one needs the same
      // change to the other.
      SCOPED_TRACE(std::string(e.key) + "." + e.form + " in " + supportedLanguages()[lang].toStdString());
      EXPECT_FALSE(text.trimmed().isEmpty());
      // U+FFFD is what decoding puts in place of invalid UTF-8, so finding it means that bytes
      // were damaged.
      EXPECT_FALSE(text.contains(u'\uFFFD'));
      // The zero form may leave the count out; every other template inserts
      // each argument once, in the order of the English one.
      if (std::string(e.form) != "zero") {
        EXPECT_EQ(placeholders(l10n_data::kTexts[lang][e.slot]), english);
      }
    }
  }
  for (const auto& [key, f] : forms) {
    SCOPED_TRACE(key);
    // An empty form marks a text without plurals, which must then be the key's only entry. A
    // plural key needs at least one and other.
    if (f.count("")) {
      EXPECT_EQ(f.size(), 1u);
    } else {
      EXPECT_TRUE(f.count("one") && f.count("other"));
    }
  }
}

TEST(L10nFormatters, InsertValuesAsEachLanguageWritesThem) {
  const auto en = lookupL10n("en"), es = lookupL10n("es"), fr = lookupL10n("fr"), it = lookupL10n("it"),
             nl = lookupL10n("nl");
  EXPECT_EQ(en->exportProgress(42), QString::fromUtf8("Exporting… 42%"));
  // The space before the sign does not break, so a line never starts with it.
  EXPECT_TRUE(es->exportProgress(42).endsWith(QString::fromUtf8("42\u00A0%")));
  EXPECT_EQ(en->renderUploading(3, 10), QString::fromUtf8("Uploading media 3/10…"));
  for (const auto& c : allCatalogs()) {
    SCOPED_TRACE(c->localeName.toStdString());
    EXPECT_TRUE(c->renderUploading(3, 10).contains("3/10"));
    // Integers are written without digit grouping in every language.
    EXPECT_TRUE(c->deskMeterCores(1200).contains("1200"));
    EXPECT_TRUE(c->pkgErrTooNew(1200).contains("1200"));
    // A host-side placeholder passes through untouched.
    EXPECT_TRUE(c->deskMb("{v}").startsWith("{v} "));
  }
  // Size formatters take text, so a caller can hand in a placeholder and fill it later while still
  // getting the unit of the language.
  EXPECT_EQ(en->deskMb("{v}"), "{v} MB");
  EXPECT_EQ(fr->deskMb("{v}"), "{v} Mo");
  EXPECT_EQ(fr->deskGb("1.5"), "1.5 Go");
  EXPECT_EQ(en->segmentsKept(5, 2), QString::fromUtf8("5 parts kept · 2 cut"));
  EXPECT_EQ(en->aiViaKey("Acme", "$0.02"), QString::fromUtf8("Via your Acme key · estimated cost ≈ $0.02"));
  // A value that looks like a placeholder is inserted, not expanded.
  EXPECT_EQ(en->speedDuration("{1}", "2.0"), QString::fromUtf8("Duration: {1} s → 2.0 s"));
  EXPECT_EQ(en->edCapWord("hi"), QString::fromUtf8("Word “hi”"));
  // French puts no-break spaces inside its guillemets; Spanish uses the same marks without any.
  EXPECT_EQ(fr->styleApplied("Neon"), QString::fromUtf8("Style «\u00A0Neon\u00A0» appliqué."));
  EXPECT_EQ(es->styleApplied("Neon"), QString::fromUtf8("Estilo «Neon» aplicado."));
  EXPECT_EQ(it->zoomsRemove(3), "Rimuovi i 3 zoom automatici");
  EXPECT_EQ(nl->trCutAt("0:03.4"), "Snede op 0:03.4");
}

TEST(L10nPlurals, FormsFollowEachLanguagesRule) {
  struct Case {
    const char* lang;
    int count;
    const char* projectClips;
    const char* capBlocks;
  };
  // The two texts differ at zero. projectClips has wording of its own there ("aucun clip"), while
  // capBlocks follows the plural rule, which makes 0 singular in French ("0 bloc") and plural in
  // English ("0 blocks").
  const Case cases[] = {
      {"en", 0, "no clips", "0 blocks"},  {"en", 1, "1 clip", "1 block"},    {"en", 7, "7 clips", "7 blocks"},
      {"fr", 0, "aucun clip", "0 bloc"},  {"fr", 1, "1 clip", "1 bloc"},     {"fr", 2, "2 clips", "2 blocs"},
      {"it", 7, "7 clip", "7 blocchi"},   {"it", 1, "1 clip", "1 blocco"},   {"nl", 0, "geen clips", "0 blokken"},
      {"es", 0, "ningún clip", "0 bloques"}, {"es", 1000000, "1000000 clips", "1000000 bloques"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.count));
    const auto l = lookupL10n(c.lang);
    EXPECT_EQ(l->projectClips(c.count), QString::fromUtf8(c.projectClips));
    EXPECT_EQ(l->capBlocks(c.count), QString::fromUtf8(c.capBlocks));
  }
  EXPECT_EQ(lookupL10n("en")->pkgRelinkBody(1),
            "1 media file is missing on this device. Choose the files, or a folder to search by name.");
  EXPECT_TRUE(lookupL10n("es")->pkgRelinkBody(4).startsWith("Faltan 4 "));
  // French uses the same form for 0 and 1, so the two sentences may differ in the digit alone.
  EXPECT_EQ(lookupL10n("fr")->pkgMissingAtExport(0), lookupL10n("fr")->pkgMissingAtExport(1).replace("1", "0"));

  EXPECT_EQ(pluralCategory("fr", 0), PluralCategory::one);
  EXPECT_EQ(pluralCategory("fr", 1), PluralCategory::one);
  EXPECT_EQ(pluralCategory("fr", 2), PluralCategory::other);
  // Whole millions have a category of their own in French; 2 is still plain other.
  EXPECT_EQ(pluralCategory("fr", 2000000), PluralCategory::many);
  EXPECT_EQ(pluralCategory("en", 0), PluralCategory::other);
  EXPECT_EQ(pluralCategory("nl", 1), PluralCategory::one);
  // The sign is ignored: -1 is treated like 1.
  EXPECT_EQ(pluralCategory("it", -1), PluralCategory::one);
}

TEST(L10nLocale, ResolvesTheInterfaceLanguage) {
  struct Case {
    std::optional<QString> chosen;
    QStringList preferred;
    const char* expected;
  };
  // An explicit choice wins over the system's list, and an empty one counts as no choice.
  // Otherwise the first supported entry is taken, whatever its region, separator or case:
  // zh-Hans-CN is passed over and IT gives it. With no match the result is English.
  const Case cases[] = {
      {std::nullopt, {"de-DE", "fr-FR"}, "fr"}, {std::nullopt, {"pt-BR"}, "en"},
      {std::nullopt, {}, "en"},                 {std::nullopt, {"nl_BE", "en"}, "nl"},
      {QString("nl"), {"en-US"}, "nl"},         {QString("it"), {"fr"}, "it"},
      {QString(""), {"es-MX"}, "es"},           {std::nullopt, {"zh-Hans-CN", "IT"}, "it"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveLanguage(c.chosen, c.preferred), c.expected) << c.preferred.join(",").toStdString();
  EXPECT_FALSE(systemPreferredLanguages().isEmpty());
}

TEST(L10nLocale, LookupIgnoresRegionAndRejectsOtherLanguages) {
  EXPECT_EQ(lookupL10n("fr_CA")->localeName, "fr");
  EXPECT_EQ(lookupL10n("es-419")->localeName, "es");
  // The name alone would not show which class was made; the cast proves that the Dutch catalog
  // stands behind the tag.
  EXPECT_NE(dynamic_cast<const L10nNl*>(lookupL10n("nl-BE").get()), nullptr);
  EXPECT_TRUE(L10nDelegate::isSupported("it-CH"));
  EXPECT_FALSE(L10nDelegate::isSupported("pt"));
  EXPECT_FALSE(L10nDelegate::shouldReload());
  // Caught by hand because the message is checked as well. It must quote the tag as it was passed,
  // region included.
  try {
    lookupL10n("pt-BR");
    FAIL() << "no error";
  } catch (const L10nError& e) {
    EXPECT_TRUE(QString(e.what()).startsWith("L10n.delegate failed to load unsupported locale \"pt-BR\""));
  }
}

TEST(L10nLocale, CurrentCatalogIsSharedAndReplaceable) {
  EXPECT_EQ(L10n::of().localeName, "en");
  auto fr = lookupL10n("fr");
  L10n::setCurrent(fr);
  // Comparing addresses shows that the installed catalog itself is handed out, not a copy.
  EXPECT_EQ(&L10n::of(), fr.get());
  EXPECT_EQ(&L10n::of(), &L10n::of());
  // Later tests in this process expect English to be current.
  L10n::setCurrent(lookupL10n(resolveLanguage(std::nullopt, {"en"})));
  EXPECT_EQ(L10n::of().localeName, "en");
}

TEST(L10nCatalog, HoldsEveryKeyOfTheInterface) {
  std::set<std::string> plain, formatters;
  // Entries with an empty signature take no arguments. Collecting keys in sets counts a plural
  // text once, however many forms it has.
  for (const auto& e : l10n_data::kEntries) (std::string(e.signature).empty() ? plain : formatters).insert(e.key);
  // Features add keys of their own; none of the interface's keys may go.
  EXPECT_GE(plain.size(), 1197u);
  EXPECT_GE(formatters.size(), 41u);
}

TEST(L10nCatalog, TextsThatOtherTextsOrScreensRelyOn) {
  const auto en = lookupL10n("en"), es = lookupL10n("es"), fr = lookupL10n("fr");
  EXPECT_EQ(en->deleteAccountWord(), "DELETE");
  EXPECT_EQ(fr->deleteAccountWord(), "SUPPRIMER");
  // Keys that are C++ keywords are reached with a trailing underscore.
  EXPECT_EQ(en->delete_(), "Delete");
  EXPECT_EQ(fr->export_(), "Exporter");
  EXPECT_EQ(es->trSlideDown(), QString::fromUtf8("Empuje ↓"));
  EXPECT_EQ(es->edHideTrack(), "Ocultar la pista");
  EXPECT_EQ(es->edHideTrackShort(), "Ocultar pista");
  EXPECT_EQ(en->edHideTrack(), en->edHideTrackShort());
  for (const auto& c : allCatalogs()) {
    SCOPED_TRACE(c->localeName.toStdString());
    EXPECT_EQ(c->appName(), "Tessaro");
    // The confirmation word is the one the warning asks the user to type.
    EXPECT_TRUE(c->deleteAccountWarning().contains(c->deleteAccountWord()));
    // The word must equal its own trimmed, upper-case form in each language, so a stray space or
    // small letter in a translation fails here.
    EXPECT_EQ(c->deleteAccountWord(), c->deleteAccountWord().trimmed().toUpper());
    // Exactly one line break, so the title has two lines in each language.
    EXPECT_EQ(c->homeHeroTitle().count(u'\n'), 1);
    EXPECT_TRUE(c->styleSample().contains(c->styleSampleKeyword()));
    // The failed-open message tells the user which button to press.
    EXPECT_TRUE(c->genErrOpen().contains(c->genOpenAgain()));
    // Directional transitions keep their arrow at the end in every language.
    const std::pair<QString, const char16_t*> arrows[] = {
        {c->trSlideDown(), u"↓"}, {c->trSlideLeft(), u"←"}, {c->trWipeRight(), u"→"}, {c->trCoverUp(), u"↑"},
        {c->trRevealLeft(), u"←"}, {c->trSplitH(), u"↔"}, {c->trSplitV(), u"↕"}};
    for (const auto& [label, arrow] : arrows) EXPECT_TRUE(label.endsWith(QStringView(arrow))) << label.toStdString();
  }
}

namespace {

// Every text of both tables in `lang`, with the key it belongs to.
std::vector<std::pair<std::string, QString>> textsOf(const QString& lang) {
  std::vector<std::pair<std::string, QString>> out;
  // The catalog table is indexed in the order of supportedLanguages(), the settings table by the
  // map below. They differ, so one index must not be used for the other.
  const int li = int(supportedLanguages().indexOf(lang));
  for (const auto& e : l10n_data::kEntries) out.emplace_back(e.key, QString::fromUtf8(l10n_data::kTexts[li][e.slot]));
  static const std::map<QString, int> settingsColumn{{"fr", 0}, {"en", 1}, {"nl", 2}, {"es", 3}, {"it", 4}};
  for (auto rows : {settings_strings_data::kMain, settings_strings_data::kActions})
    for (const auto& r : rows) {
      // The command line's help is console text: plain spaces there.
      if (std::string(r.key).rfind("desk.cli.", 0) == 0) continue;
      // at() throws for a language without a column instead of adding one that would read column
      // 0.
      out.emplace_back(r.key, QString::fromUtf8(r.texts[settingsColumn.at(lang)]));
    }
  return out;
}

}  // namespace

// What a native reader expects of the punctuation: French keeps a no-break space before the
// high signs and inside guillemets; each language quotes with its own marks (those QLocale
// gives) and French and Italian elide with the typographic apostrophe.
TEST(L10nTypography, EachLanguagePunctuatesAsItsReadersDo) {
  struct Rule {
    const char* lang;
    // A regular expression in UTF-8; a single match anywhere in a text is a failure.
    const char* pattern;  // must not occur
    const char* what;
  };
  // In French "42 %" with a plain space matches `[\d}] %`, and the brace covers "{0} %" before a
  // number is filled in. The Spanish rule makes the space optional, so "42%" fails too; with a
  // no-break space neither pattern matches.
  const Rule rules[] = {
      {"fr", "[ \\t][:;!?»]|« |[\\d}] %", "a breaking space before : ; ! ? », after « or between a number and %"},
      {"fr", "[“”\"]", "quotation marks other than guillemets"},
      {"es", "[“”\"]", "quotation marks other than «»"},
      {"it", "[“”\"]", "quotation marks other than «»"},
      {"nl", "[“”\"«»]", "quotation marks other than ‘’"},
      {"es", "\\d ?%|\\} ?%", "a percent sign without a no-break space before it"},
      {"fr", "\\w'\\w", "a straight apostrophe"},
      {"it", "\\w'\\w", "a straight apostrophe"},
  };
  for (const Rule& r : rules) {
    const QRegularExpression bad(QString::fromUtf8(r.pattern));
    for (const auto& [key, text] : textsOf(r.lang)) {
      EXPECT_FALSE(bad.match(text).hasMatch()) << r.lang << " " << key << ": " << r.what << " in \"" << text.toStdString() << "\"";
    }
  }
}
