#pragma once
// Qt's own texts (standard dialog buttons, file dialogs, context menus of text
// fields) in the interface language, from Qt's installed translations.

#include <QString>
#include <QTranslator>
#include <memory>

namespace tessaro {

class ToolkitTranslations {
 public:
  ~ToolkitTranslations();
  // Replaces the installed toolkit translation with the one of `language`
  // ("nl", "fr_BE"…). English needs none; a language whose file is missing
  // leaves Qt's English texts and returns false.
  bool apply(const QString& language);

 private:
  std::unique_ptr<QTranslator> translator_;
};

}  // namespace tessaro
