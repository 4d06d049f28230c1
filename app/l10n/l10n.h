#pragma once
// The message catalog: every text the program shows, in English, Spanish,
// French, Italian and Dutch. Each key is a member, so a missing or misspelt key
// is a compile error, and a text costs one call that returns a constant.
//
//   const tessaro::L10n& l10n = tessaro::L10n::of();
//   button->setText(l10n.edCut());
//   status->setText(l10n.exportProgress(42));   // "Exporting… 42%"
//
// The members are generated from the tables in l10n/messages at build time.

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tessaro {

// Raised by lookupL10n for a language the catalog was not generated for.
class L10nError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class L10n {
 public:
  virtual ~L10n() = default;
  L10n(const L10n&) = delete;
  L10n& operator=(const L10n&) = delete;

  // Canonical language of this catalog: "en", "es", "fr", "it" or "nl".
  const QString localeName;

  // The catalog of the running interface. Until the application installs one
  // (setCurrent), this is the English catalog, the fallback language.
  static const L10n& of();
  static std::shared_ptr<const L10n> current();
  static void setCurrent(std::shared_ptr<const L10n> catalog);

  // Keys that are C++ keywords ("delete", "export") end in an underscore.
#include "l10n/l10n_members.inc"

 protected:
  L10n(const char* localeName, int language);

 private:
  const QString& text(int slot) const { return strings_[slot]; }
  // Template of `slot` with {0}, {1}… replaced by the arguments, each once.
  QString fill(int slot, std::initializer_list<QString> args) const;
  // Template slot for a count, by the plural rule of this catalog's language.
  int pluralSlot(long long count, int zeroSlot, int oneSlot, int otherSlot) const;

  const QString* strings_;
  int language_;
};

class L10nEn final : public L10n {
 public:
  L10nEn();
};
class L10nEs final : public L10n {
 public:
  L10nEs();
};
class L10nFr final : public L10n {
 public:
  L10nFr();
};
class L10nIt final : public L10n {
 public:
  L10nIt();
};
class L10nNl final : public L10n {
 public:
  L10nNl();
};

// Supported languages in preference order; the first is the fallback.
inline const QStringList& supportedLanguages() {
  static const QStringList langs = {"en", "es", "fr", "it", "nl"};
  return langs;
}

// CLDR plural categories for whole numbers.
enum class PluralCategory { zero, one, two, few, many, other };
PluralCategory pluralCategory(const QString& language, long long n);

// Language code of a locale name such as "fr", "fr_CA", "fr-Latn-CA" or
// "FR", lower case, with retired ISO codes mapped to current ones ("iw" → "he").
QString languageCodeOf(const QString& locale);

// The catalog of a locale's language; country and script are ignored.
// Throws L10nError for a language other than the five.
std::shared_ptr<const L10n> lookupL10n(const QString& locale);

// What the root application's localization hook answers.
struct L10nDelegate {
  static bool isSupported(const QString& locale);
  static std::shared_ptr<const L10n> load(const QString& locale) { return lookupL10n(locale); }
  static bool shouldReload() { return false; }
};

// The interface language: the user's choice when there is one, else the first
// of the preferred languages that the catalog supports, else English.
QString resolveLanguage(const std::optional<QString>& chosen, const QStringList& preferred);
// The system's preferred languages, most preferred first.
QStringList systemPreferredLanguages();

}  // namespace tessaro
