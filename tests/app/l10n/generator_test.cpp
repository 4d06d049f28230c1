/*
 * Runs the real generator program on small catalogs written to a temporary directory and judges it
 * by its exit code, its error output and the file it writes. Each faulty table must be refused
 * with a message that names its particular fault. A complete table must yield the member
 * declarations.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// The catalog generator is what makes a missing or mismatched translation a
// build failure; these cases feed it faulty tables and expect it to refuse.

namespace {

// Zero in `code` means that the generator accepted the table; `err` holds all it wrote to standard
// error.
struct GenResult {
  int code;
  QString err;
};

// Callers pass only the rows; the header is put in front here. The directory is given to the
// program both as the place for its output and as the home of the input file.
GenResult generate(const QByteArray& catalog, const QString& dir) {
  QFile f(dir + "/catalog_test.tsv");
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  // Key plus five languages make the six columns the generator counts; a row "a A B C D" has five
  // and is refused.
  f.write("key\ten\tes\tfr\tit\tnl\n" + catalog);
  // Closing flushes the rows to disk before the other process reads them.
  f.close();
  QProcess p;
  p.start(QCoreApplication::applicationDirPath() + "/tessaro_l10n_gen", {dir, f.fileName()});
  EXPECT_TRUE(p.waitForFinished(30000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(CatalogGenerator, RefusesIncompleteOrMismatchedTables) {
  struct Case {
    const char* rows;
    const char* error;
  };
  // Each row breaks a single rule. For instance "p.one" comes without "p.other", and {b} {a} swaps
  // the order set by the English text.
  const Case cases[] = {
      {"a\tA\tB\t\tD\tE\n", "empty text for fr"},
      {"a\tA\tB\tC\tD\n", "expected 6 columns"},
      {"a\tA\tB\tC\tD\tE\na\tA\tB\tC\tD\tE\n", "duplicate key a"},
      {"f(int n)\t{n} x\t{n} x\tx\t{n} x\t{n} x\n", "not every argument is used"},
      {"f(text a, text b)\t{a} {b}\t{a} {b}\t{b} {a}\t{a} {b}\t{a} {b}\n", "out of order"},
      {"f(text a)\t{a} {a}\t{a}\t{a}\t{a}\t{a}\n", "out of order"},
      {"f(text a)\t{a} {c}\t{a}\t{a}\t{a}\t{a}\n", "out of order or unknown"},
      {"p.one(int n)\t{n}\t{n}\t{n}\t{n}\t{n}\n", "needs at least the one and other forms"},
      {"a\tA\\q\tB\tC\tD\tE\n", "unknown escape"},
      {"text\tA\tB\tC\tD\tE\n", "clashes with a member"},
      {"a\tA \tB\tC\tD\tE\n", "surrounding spaces"},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const GenResult r = generate(c.rows, dir.path());
    EXPECT_NE(r.code, 0) << c.rows;
    EXPECT_TRUE(r.err.contains(c.error)) << c.rows << " → " << r.err.toStdString();
  }
}

TEST(CatalogGenerator, WritesMembersForACompleteTable) {
  QTemporaryDir dir;
  const GenResult r = generate(
      "delete\tDelete\tEliminar\tSupprimer\tElimina\tVerwijderen\n"
      "n.zero(int count)\tnone\tninguno\taucun\tnessuno\tgeen\n"
      "n.one(int count)\t{count} item\t{count} elemento\t{count} élément\t{count} elemento\t{count} item\n"
      "n.other(int count)\t{count} items\t{count} elementos\t{count} éléments\t{count} elementi\t{count} items\n",
      dir.path());
  // Stops here on a refusal, since there would be no output worth reading.
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  QFile inc(dir.path() + "/l10n_members.inc");
  ASSERT_TRUE(inc.open(QIODevice::ReadOnly));
  const QString members = QString::fromUtf8(inc.readAll());
  // `delete` is a C++ keyword, so its member gets a trailing underscore. The rows n.zero, n.one
  // and n.other merge into one member that takes the count.
  EXPECT_TRUE(members.contains("const QString& delete_() const"));
  EXPECT_TRUE(members.contains("QString n(int count) const;"));
}
