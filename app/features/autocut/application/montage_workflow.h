// What the montage sheet and the proposals screen decide, without widgets: the
// template labels, the request a project carries, the music choice, planning the
// three proposals (with the library's time limits and the log line), the facts a
// card lists, the layout switch and the choice (one proposal, or all three).
#pragma once

#include "features/autocut/domain/montage.h"
#include "features/sfx/data/sound_library_repo.h"
#include "toolkit/async/scheduler.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

class L10n;

struct MontageTemplateLabel {
    QString name;
    QString description;
    const char* icon;  // Material icon name
};

// Any id other than the first six reads as "cinematic".
MontageTemplateLabel montageTemplateLabel(const L10n& l10n, std::string_view id);
// "auto" without a target length, else "<s> s".
QString montageTargetText(const MontageTemplate& tpl);

// The project's request, or template "vlog", cut-out off, music and captions on.
MontageRequest montageRequestOf(const Project& project);

// The first mood (in the template's order) that some music sound names in its tags or
// category decides; without one, the first music sound; nothing without music sounds.
LibSoundPtr chooseMontageMusic(const std::vector<LibSoundPtr>& sounds, const std::vector<std::string_view>& moods);

// The sound library as planning uses it.
struct MontageMusicSource {
    std::function<QCoro::Task<SoundCatalogPtr>(std::string lang)> catalog;
    std::function<QCoro::Task<std::string>(LibSoundPtr sound)> ensure;

    static MontageMusicSource of(std::shared_ptr<SoundLibraryRepo> repo);
};

struct MontagePlan {
    const MontageTemplate* tpl = nullptr;
    MontageRequest request;
    std::optional<std::string> musicTitle;
    std::optional<std::string> musicRef;
    std::vector<MontageProposal> proposals;  // A, B, C
};

inline constexpr tk::Millis kMontageCatalogLimit{10000};
inline constexpr tk::Millis kMontageEnsureLimit{20000};

// Picks the music (logging "montage: no music (<error>)" on a failure or time-out), plans
// the three variants and logs "montage <t>: a=<s>s/<n> b=… c=… music=<ref|null>".
QCoro::Task<MontagePlan> planMontage(ProjectPtr project, MontageMusicSource music, std::string lang);

std::string montageLogLine(std::string_view templateId, const std::vector<MontageProposal>& proposals,
                           const std::optional<std::string>& musicRef);

struct ProposalFact {
    const char* icon;
    QString text;
};

// The card's fact lines in order; `transitionLabel` names a transition id, and of "none"
// the no-transition choice.
std::vector<ProposalFact> proposalFacts(const L10n& l10n, const MontageProposal& proposal,
                                        const std::optional<std::string>& musicTitle,
                                        const std::function<QString(std::string_view)>& transitionLabel);

// Output lengths in whole ms (at least 1) of the enabled shots: the rhythm bar's blocks.
std::vector<std::int64_t> rhythmOf(const Project& project);

// With more than 760 of width the cards stand side by side.
bool proposalsSideBySide(double availableWidth);

// "A", "B", "C" titles.
QString proposalTitle(const L10n& l10n, std::string_view letter);

// Stores a choice: the chosen proposal under the processed project's id with "montageDone";
// with keepAll, the others as duplicates named "<name> (<B|C>)". Gives the id to open.
struct MontageStore {
    std::function<QCoro::Task<>(ProjectPtr project)> upsert;
    std::function<QCoro::Task<ProjectPtr>(ProjectPtr project, std::string name)> duplicateOf;
};
QCoro::Task<std::string> storeMontageChoice(MontageStore store, std::vector<MontageProposal> proposals,
                                            std::size_t chosen, bool keepAll);

// startMontage's project set-up: the template's format and the request in extra "montage".
ProjectPtr withMontageRequest(const ProjectPtr& created, const MontageTemplate& tpl, const MontageRequest& request);

// The proposals screen without widgets: plans once, then stores one choice at a time.
class MontageProposalsModel {
public:
    struct Deps {
        // Nothing when there is no such project.
        std::function<QCoro::Task<ProjectPtr>(std::string id)> load;
        MontageMusicSource music;
        MontageStore store;
        std::string lang;
        // After a stored choice: replaces the screen with the editor of that id.
        std::function<void(const std::string& id)> open;
    };

    MontageProposalsModel(std::string projectId, Deps deps);
    ~MontageProposalsModel();
    MontageProposalsModel(const MontageProposalsModel&) = delete;
    MontageProposalsModel& operator=(const MontageProposalsModel&) = delete;

    // Plans once; a missing project sets openFailed.
    void start();
    // A card's choice (keepAll: proposal A with B and C kept as projects). Ignored while
    // busy or before planning; a failed save clears busy and reports the reason.
    bool choose(std::size_t index, bool keepAll = false);
    // Stops every later callback (the screen went away).
    void dispose();

    std::function<void()> onChanged;
    std::function<void(const std::string& reason)> onSaveFailed;

    const MontageTemplate* tpl() const { return plan_ ? plan_->tpl : nullptr; }
    const std::optional<MontagePlan>& plan() const { return plan_; }
    bool planned() const { return plan_.has_value(); }
    // The project could not be loaded: there is nothing to plan.
    bool openFailed() const { return openFailed_; }
    bool busy() const { return busy_; }
    const std::string& projectId() const { return id_; }

private:
    QCoro::Task<> runPlan();
    QCoro::Task<> runChoice(std::size_t index, bool keepAll);
    void changed();

    std::string id_;
    Deps deps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<MontagePlan> plan_;
    bool started_ = false;
    bool openFailed_ = false;
    bool busy_ = false;
};

}  // namespace tessaro
