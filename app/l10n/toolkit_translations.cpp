/*
 * Keeps at most one Qt translator installed per object: each apply removes the previous one before
 * it decides whether the new language needs a file.
 */
#include "l10n/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "l10n/l10n.h"

namespace tessaro {

ToolkitTranslations::~ToolkitTranslations() {
  // The application object may already be gone at this point, and then there is nothing to remove
  // the translator from.
  if (translator_ && QCoreApplication::instance()) QCoreApplication::removeTranslator(translator_.get());
}

bool ToolkitTranslations::apply(const QString& language) {
  if (translator_) {
    QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
  }
  const QString code = languageCodeOf(language);
  if (code == u"en") return true;
  auto t = std::make_unique<QTranslator>();
  if (!t->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
  // Qt stores only the pointer, so translator_ has to own the object for as long as it stays
  // installed.
  QCoreApplication::installTranslator(t.get());
  translator_ = std::move(t);
  return true;
}

}  // namespace tessaro
