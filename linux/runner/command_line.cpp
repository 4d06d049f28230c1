/*
 * Looks for --help, -h or --version and returns the text with exit code 0, or nullopt when none of
 * them is there; printing and exiting are left to the caller.
 */
#include "runner/command_line.h"

#include "l10n/settings_strings.h"

namespace runner {

std::optional<CommandLineAnswer> answerCommandLine(const QStringList& args, const QString& version,
                                                   const QString& language) {
    auto text = [&language](const char* key) { return tessaro::st(language, QString::fromLatin1(key)); };
    // The first match decides: "--version --help" gives only the version.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--")) break;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            QString out = text("desk.cli.usage") + "\n\n" + text("desk.cli.about") + "\n\n" + text("desk.cli.options") + "\n";
            out += QStringLiteral("  -h, --help     ") + text("desk.cli.help") + "\n";
            out += QStringLiteral("      --version  ") + text("desk.cli.version") + "\n";
            return CommandLineAnswer{out, 0};
        }
        if (arg == QLatin1String("--version")) return CommandLineAnswer{QStringLiteral("Tessaro %1\n").arg(version), 0};
    }
    return std::nullopt;
}

QString terminalLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty variable counts as unset. The value is returned whole, so LANG=fr_FR.UTF-8
        // gives "fr_FR.UTF-8" with its encoding.
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty()) return name;
    }
    return QStringLiteral("en");
}

}  // namespace runner
