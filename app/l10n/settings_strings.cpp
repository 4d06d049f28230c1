/*
 * Looks up a settings text by key and language and fills in its named placeholders. The lookup
 * runs a binary search over two tables in turn, picks the language column of the row it finds,
 * then scans the text once from left to right. The overload without a language takes the same path
 * with the current catalog's locale name.
 */
#include "l10n/settings_strings.h"

#include <algorithm>
#include <cstring>

#include "l10n/l10n.h"
#include "l10n/settings_strings_data.h"

namespace tessaro {

namespace {

using settings_strings_data::Row;

// Column of a language in the table (fr, en, nl, es, it); English otherwise.
int columnOf(const QString& language) {
  static const char* const cols[] = {"fr", "en", "nl", "es", "it"};
  const QString code = languageCodeOf(language);
  for (int i = 0; i < 5; ++i)
    if (code == QLatin1String(cols[i])) return i;
  return 1;
}

// The rows must be in strcmp byte order, or the binary search can miss a key that is present.
const Row* find(std::span<const Row> rows, const QByteArray& key) {
  auto it = std::lower_bound(rows.begin(), rows.end(), key,
                             [](const Row& r, const QByteArray& k) { return std::strcmp(r.key, k.constData()) < 0; });
  if (it != rows.end() && key == it->key) return &*it;
  return nullptr;
}

}  // namespace

QString st(const QString& language, const QString& key, const QVariantMap& args,
           const std::optional<QString>& fallback) {
  const QByteArray k = key.toUtf8();
  const Row* row = find(settings_strings_data::kMain, k);
  if (!row) row = find(settings_strings_data::kActions, k);
  QString text;
  if (row)
    text = QString::fromUtf8(row->texts[columnOf(language)]);
  else
    text = fallback ? *fallback : key;
  if (args.isEmpty()) return text;
  // One pass, so an inserted value is never itself searched for placeholders.
  QString out;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype open = text.indexOf(u'{', i);
    const qsizetype close = open < 0 ? -1 : text.indexOf(u'}', open);
    if (close < 0) break;
    const QString name = text.mid(open + 1, close - open - 1);
    const auto it = args.constFind(name);
    out += QStringView(text).mid(i, open - i);
    if (it != args.constEnd()) {
      out += it.value().toString();
      i = close + 1;
    } else {
      // An unknown name keeps its brace and the scan resumes right after it, so a later
      // placeholder is still found: with b = 1, "{a{b}" becomes "{a1".
      out += u'{';
      i = open + 1;
    }
  }
  out += QStringView(text).mid(i);
  return out;
}

QString st(const QString& key, const QVariantMap& args, const std::optional<QString>& fallback) {
  return st(L10n::of().localeName, key, args, fallback);
}

}  // namespace tessaro
