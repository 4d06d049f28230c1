// The command line's own questions: --help and --version are answered on the terminal and the
// program ends there, before any window, folder or running instance is touched.
#pragma once

#include <QStringList>
#include <optional>

namespace runner {

struct CommandLineAnswer {
    QString text;  // printed on standard output, ends with a line break
    int exitCode = 0;
};

// The answer to `args` (without the program's name), or nothing when the program should start.
// Options after "--" are file names. `version` is the program's version; texts are in
// `language` (a locale name; English for other languages than the five).
std::optional<CommandLineAnswer> answerCommandLine(const QStringList& args, const QString& version,
                                                   const QString& language);

// The terminal's language: LC_ALL, else LC_MESSAGES, else LANG.
QString terminalLanguage();

}  // namespace runner
