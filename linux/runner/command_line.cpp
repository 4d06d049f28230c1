#include "runner/command_line.h"

#include <QLocale>

#include "l10n/l10n.h"

namespace runner {

std::optional<CommandLineAnswer> answerCommandLine(const QStringList& args, const QString& version,
                                                   const tessaro::L10n& l10n) {
    for (const QString& arg : args) {
        if (arg == QLatin1String("--")) break;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            QString text = l10n.cliUsage() + "\n\n" + l10n.cliAbout() + "\n\n" + l10n.cliOptions() + "\n";
            text += QStringLiteral("  -h, --help     ") + l10n.cliHelp() + "\n";
            text += QStringLiteral("      --version  ") + l10n.cliVersion() + "\n";
            return CommandLineAnswer{text, 0};
        }
        if (arg == QLatin1String("--version")) return CommandLineAnswer{QStringLiteral("Tessaro %1\n").arg(version), 0};
    }
    return std::nullopt;
}

const tessaro::L10n& terminalL10n() {
    static std::shared_ptr<const tessaro::L10n> catalog = [] {
        QString name;
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            name = qEnvironmentVariable(variable);
            if (!name.isEmpty()) break;
        }
        if (name.isEmpty() || !tessaro::L10nDelegate::isSupported(name)) name = QStringLiteral("en");
        return tessaro::lookupL10n(name);
    }();
    return *catalog;
}

}  // namespace runner
