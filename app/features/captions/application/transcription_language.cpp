/*
 * Picks the language to transcribe, words a failed transcription for the user and keeps the
 * failures by project id. The choice depends on its arguments alone; a second function feeds it
 * the current preference, system languages and interface language.
 */
#include "features/captions/application/transcription_language.h"

#include "core/prefs/prefs_controller.h"
#include "l10n/l10n.h"

#include <QLocale>

namespace tessaro {

std::string spokenLanguage(const std::string& chosen, const QStringList& systemLanguages,
                           const std::string& interfaceLanguage) {
    if (!chosen.empty() && chosen != "auto") return chosen;
    for (const QString& l : systemLanguages) {
        // With the choice "auto" and the system list "C", "fr-FR", the answer is "fr-FR", region
        // included.
        if (l.isEmpty() || l == "C" || l == "POSIX") continue;
        return l.toStdString();
    }
    return interfaceLanguage.empty() ? std::string("en") : interfaceLanguage;
}

std::string currentSpokenLanguage(tk::ProviderContainer& container) {
    const auto l10n = L10n::current();
    const std::string ui = l10n ? l10n->localeName.toStdString() : std::string("en");
    return spokenLanguage(readPref(container, prefs::txLang), QLocale::system().uiLanguages(), ui);
}

QString transcriptionFailureNote(const std::string& error, const L10n& l) {
    // The kind of failure is read from the error text, case included, so rewording an error thrown
    // by a transcription service can change the lead sentence shown here.
    const bool unavailable = error.find("unavailable") != std::string::npos ||
                             error.find("not configured") != std::string::npos ||
                             error.find("not_configured") != std::string::npos;
    const QString lead = unavailable ? l.errNotAvailable() : l.errGeneric();
    return lead + "\n" + l.errDetails() + ": " + QString::fromStdString(error);
}

void TranscriptionFailures::report(const std::string& projectId, const std::string& message) {
    // Works on a copy and sets it as the new state; a later failure of the same project replaces
    // the earlier one.
    auto next = state();
    next[projectId] = message;
    setState(std::move(next));
}

void TranscriptionFailures::clear(const std::string& projectId) {
    if (!state().count(projectId)) return;
    auto next = state();
    next.erase(projectId);
    setState(std::move(next));
}

}  // namespace tessaro
