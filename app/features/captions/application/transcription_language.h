// Which spoken language the device recogniser is asked for, and the failures of the automatic
// transcription that the editor shows until the project is edited automatically again.
#pragma once

#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace tessaro {

class L10n;

// The spoken language to transcribe: the user's choice ("tx.lang") unless it is "auto" or
// empty; then the first of the system's preferred languages that names one ("C" and "POSIX"
// do not); then the interface language.
std::string spokenLanguage(const std::string& chosen, const QStringList& systemLanguages,
                           const std::string& interfaceLanguage);

// The same with the stored choice, the system's languages and the interface language of now.
std::string currentSpokenLanguage(tk::ProviderContainer& container);

// What the captions panel says under "No captions for this video yet." after a failed
// transcription: that the feature is not available (no recogniser for the language, no
// server) or that something went wrong, then the technical details: the error's own text.
QString transcriptionFailureNote(const std::string& error, const L10n& l);

// The last transcription failure of each project's automatic edit in this run, by project id.
class TranscriptionFailures : public tk::Notifier<std::map<std::string, std::string>> {
public:
    TranscriptionFailures() : tk::Notifier<std::map<std::string, std::string>>({}) {}
    void report(const std::string& projectId, const std::string& message);
    void clear(const std::string& projectId);
};

inline const tk::NotifierProvider<TranscriptionFailures> transcriptionFailuresProvider{
    [](tk::Ref&) { return std::make_shared<TranscriptionFailures>(); }};

}  // namespace tessaro
