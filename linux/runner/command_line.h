// The command line's own questions: --help and --version are answered on the terminal and the
// program ends there, before any window, folder or running instance is touched.
#pragma once

#include <QStringList>
#include <optional>

namespace tessaro {
class L10n;
}

namespace runner {

struct CommandLineAnswer {
    QString text;  // printed on standard output, ends with a line break
    int exitCode = 0;
};

// The answer to `args` (without the program's name), or nothing when the program should start.
// Options after "--" are file names. `version` is the program's version.
std::optional<CommandLineAnswer> answerCommandLine(const QStringList& args, const QString& version,
                                                   const tessaro::L10n& l10n);

// The catalog for the terminal's language (LC_ALL, LC_MESSAGES, LANG), English when unsupported.
const tessaro::L10n& terminalL10n();

}  // namespace runner
