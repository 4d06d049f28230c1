/*
 * Serves the interface texts and picks the language they come from. A catalog points at its
 * language's string table, which stringsFor converts from UTF-8 once, and slot numbers index that
 * table; fill and pluralSlot deal with templates that take arguments or counts. One mutex guards
 * the installed catalog. Locale names pass through languageCodeOf before they are compared with
 * the supported codes, so lookup, support check and resolution read a name the same way.
 */
#include "l10n/l10n.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "l10n/l10n_data.h"

namespace tessaro {

namespace {

// The texts of one language as QStrings, built once on first use and kept for
// the rest of the run (never destroyed, so no catalog outlives its texts).
const QString* stringsFor(int language) {
  // The language must be 0 to 4, the order used in kTexts; call_once lets several threads ask at
  // the same time without building a table twice.
  static std::array<std::once_flag, 5> once;
  static std::array<QString*, 5> tables{};
  std::call_once(once[language], [language] {
    auto* t = new QString[l10n_data::kSlotCount];
    const char* const* raw = l10n_data::kTexts[language];
    for (int i = 0; i < l10n_data::kSlotCount; ++i) t[i] = QString::fromUtf8(raw[i]);
    tables[language] = t;
  });
  return tables[language];
}

std::mutex currentMutex;
std::shared_ptr<const L10n> currentCatalog;

}  // namespace

L10n::L10n(const char* name, int language)
    : localeName(QString::fromLatin1(name)), strings_(stringsFor(language)), language_(language) {}

L10nEn::L10nEn() : L10n("en", 0) {}
L10nEs::L10nEs() : L10n("es", 1) {}
L10nFr::L10nFr() : L10n("fr", 2) {}
L10nIt::L10nIt() : L10n("it", 3) {}
L10nNl::L10nNl() : L10n("nl", 4) {}

// Only one-digit placeholders are recognised. The template "{0} of {1}" with the arguments 3 and 7
// gives "3 of 7"; a number without a matching argument, such as {2} here, stays in the text as
// written. Inserted arguments aren't scanned again, so braces inside them survive.
QString L10n::fill(int slot, std::initializer_list<QString> args) const {
  const QString& tpl = strings_[slot];
  QString out;
  out.reserve(tpl.size() + 16);
  const QString* a = args.begin();
  const qsizetype n = tpl.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = tpl[i];
    if (c == u'{' && i + 2 < n && tpl[i + 1].isDigit() && tpl[i + 2] == u'}') {
      const int k = tpl[i + 1].digitValue();
      if (k < static_cast<int>(args.size())) {
        out += a[k];
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

PluralCategory pluralCategory(const QString& language, long long n) {
  // Negated as unsigned, since negating the smallest long long would overflow.
  const unsigned long long v = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  const bool millions = v != 0 && v % 1000000 == 0;
  if (language == u"fr") {
    if (v <= 1) return PluralCategory::one;
    return millions ? PluralCategory::many : PluralCategory::other;
  }
  if (language == u"es" || language == u"it") {
    if (v == 1) return PluralCategory::one;
    return millions ? PluralCategory::many : PluralCategory::other;
  }
  // English, Dutch and anything else with the same two-form rule.
  return v == 1 ? PluralCategory::one : PluralCategory::other;
}

// A negative zeroSlot means there is no special wording for zero; 0 then follows the plural rule,
// giving oneSlot in French and otherSlot in English. The category many has no slot of its own, so
// 2000000 in French lands on otherSlot.
int L10n::pluralSlot(long long count, int zeroSlot, int oneSlot, int otherSlot) const {
  if (count == 0 && zeroSlot >= 0) return zeroSlot;
  if (count == 1) return oneSlot;
  switch (pluralCategory(localeName, count)) {
    case PluralCategory::one:
      return oneSlot;
    case PluralCategory::zero:
      return zeroSlot >= 0 ? zeroSlot : otherSlot;
    default:
      return otherSlot;
  }
}

// The shared pointer from current() is gone when this returns; the reference stays good because
// setCurrent keeps the catalogs it replaces.
const L10n& L10n::of() { return *current(); }

std::shared_ptr<const L10n> L10n::current() {
  std::lock_guard lock(currentMutex);
  if (!currentCatalog) currentCatalog = std::make_shared<const L10nEn>();
  return currentCatalog;
}

void L10n::setCurrent(std::shared_ptr<const L10n> catalog) {
  std::lock_guard lock(currentMutex);
  // Screens hold `L10n::of()` as a reference, some of them in callbacks that outlive a language
  // change: a catalog once installed is kept for the rest of the run (one per language from
  // lookupL10n, so the few kept are never more than a handful).
  static std::vector<std::shared_ptr<const L10n>> installed;
  // The outgoing catalog is stored before it is replaced, and only if not already listed, so
  // switching back and forth between the same catalogs doesn't grow the list.
  if (currentCatalog && std::find(installed.begin(), installed.end(), currentCatalog) == installed.end())
    installed.push_back(currentCatalog);
  currentCatalog = std::move(catalog);
}

QString languageCodeOf(const QString& locale) {
  // Cuts at the first hyphen, underscore or dot, so "fr_CA.UTF-8" becomes "fr"; an empty name
  // gives an empty code, which matches no supported language.
  QString code = locale.section(u'-', 0, 0).section(u'_', 0, 0).section(u'.', 0, 0).trimmed().toLower();
  static const std::pair<const char16_t*, const char16_t*> retired[] = {
      {u"iw", u"he"}, {u"in", u"id"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"}, {u"sh", u"sr"},
      {u"tl", u"fil"}, {u"no", u"nb"}};
  for (const auto& [old, now] : retired)
    if (code == QStringView(old)) return QString::fromUtf16(now);
  return code;
}

bool L10nDelegate::isSupported(const QString& locale) {
  return supportedLanguages().contains(languageCodeOf(locale));
}

std::shared_ptr<const L10n> lookupL10n(const QString& locale) {
  const QString code = languageCodeOf(locale);
  // One catalog per language for the whole run: they hold nothing but constants.
  static const std::shared_ptr<const L10n> en = std::make_shared<const L10nEn>(), es = std::make_shared<const L10nEs>(),
                                           fr = std::make_shared<const L10nFr>(), it = std::make_shared<const L10nIt>(),
                                           nl = std::make_shared<const L10nNl>();
  if (code == u"en") return en;
  if (code == u"es") return es;
  if (code == u"fr") return fr;
  if (code == u"it") return it;
  if (code == u"nl") return nl;
  throw L10nError("L10n.delegate failed to load unsupported locale \"" + locale.toStdString() +
                  "\". The message catalog was generated without this language; this is a fault of the "
                  "catalog generation, not of the caller.");
}

// A non-empty choice replaces the preferred list instead of heading it: choosing "de" while "fr"
// is preferred gives "en", the first supported language.
QString resolveLanguage(const std::optional<QString>& chosen, const QStringList& preferred) {
  QStringList wanted;
  if (chosen && !chosen->isEmpty())
    wanted << *chosen;
  else
    wanted = preferred;
  for (const QString& l : wanted) {
    const QString code = languageCodeOf(l);
    if (supportedLanguages().contains(code)) return code;
  }
  return supportedLanguages().first();
}

QStringList systemPreferredLanguages() { return QLocale::system().uiLanguages(); }

}  // namespace tessaro
