/*
 * Turns a project's stored montage request into three proposals and stores the one the user picks.
 * The request travels in the project's extra data: it is written at set-up and read back when
 * planning and when listing a card's facts. The model drives the flow: it loads the project,
 * awaits planning, publishes the plan, then accepts a choice and hands the stored id to the
 * opener. Planning and saving are coroutines, so model and coroutines share a flag that tells a
 * resumed one whether its callbacks are still wanted.
 */
#include "features/autocut/application/montage_workflow.h"

#include "core/app_log.h"
#include "core/ui/haptics.h"
#include "model/caption_style.h"
#include "features/catalog/data/time_limit.h"
#include "features/captions/application/caption_style_label.h"
#include "l10n/l10n.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <set>

namespace tessaro {

namespace montage_workflow_impl {
namespace {

// Goes through QString so that letters beyond ASCII are lowered too. The size is passed because a
// string_view need not end in a null character.
QString lower(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())).toLower(); }

// A tag must equal the mood as a whole, while the category only has to contain it: mood "calm"
// matches the tag "Calm" and the category "Calm piano", but not the tag "calming". An empty mood
// matches every sound, since every category contains the empty text.
bool names(const LibSound& sound, std::string_view mood) {
    const QString m = lower(mood);
    for (const auto& tag : sound.tags)
        if (lower(tag) == m) return true;
    return lower(sound.category).contains(m);
}

std::string titleOf(const LibSound& sound) { return sound.title.empty() ? sound.id : sound.title; }

}  // namespace
}  // namespace montage_workflow_impl

// The label keeps only a pointer to the icon name, so these must stay string literals; text with a
// shorter life would leave it dangling.
MontageTemplateLabel montageTemplateLabel(const L10n& l, std::string_view id) {
    if (id == "vlog") return {l.mtVlog(), l.mtVlogDesc(), "videocam"};
    if (id == "interview") return {l.mtInterview(), l.mtInterviewDesc(), "mic_external_on"};
    if (id == "tutorial") return {l.mtTutorial(), l.mtTutorialDesc(), "school"};
    if (id == "promo") return {l.mtPromo(), l.mtPromoDesc(), "campaign"};
    if (id == "story") return {l.mtStory(), l.mtStoryDesc(), "menu_book"};
    if (id == "event") return {l.mtEvent(), l.mtEventDesc(), "celebration"};
    return {l.mtCinematic(), l.mtCinematicDesc(), "movie_filter"};
}

QString montageTargetText(const MontageTemplate& tpl) {
    if (!tpl.targetSeconds) return QStringLiteral("auto");
    return QString::number(static_cast<long long>(*tpl.targetSeconds)) + QStringLiteral(" s");
}

MontageRequest montageRequestOf(const Project& project) {
    const Json& extra = project.extra();
    // Extra data may be something other than an object, so this is checked before the key lookup.
    // A missing key and a request that does not parse both fall through to the default.
    if (extra.is_object()) {
        if (auto it = extra.find("montage"); it != extra.end()) {
            if (auto request = MontageRequest::fromJson(*it)) return *request;
        }
    }
    return MontageRequest{.templateId = "vlog", .cutout = false, .music = true, .captions = true};
}

LibSoundPtr chooseMontageMusic(const std::vector<LibSoundPtr>& sounds, const std::vector<std::string_view>& moods) {
    std::vector<LibSoundPtr> music;
    for (const auto& s : sounds)
        if (s && s->isMusic()) music.push_back(s);
    // Moods form the outer loop, so their order outranks the order of the sounds. With moods
    // "calm", "happy" and a list holding a happy sound before a calm one, the calm one is
    // returned.
    for (std::string_view mood : moods) {
        for (const auto& s : music)
            if (montage_workflow_impl::names(*s, mood)) return s;
    }
    return music.empty() ? nullptr : music.front();
}

// Both functions hold a share of the repository, which therefore lives as long as any copy of the
// source.
MontageMusicSource MontageMusicSource::of(std::shared_ptr<SoundLibraryRepo> repo) {
    MontageMusicSource source;
    source.catalog = [repo](std::string lang) { return repo->catalog(std::move(lang)); };
    source.ensure = [repo](LibSoundPtr sound) { return repo->ensure(std::move(sound)); };
    return source;
}

std::string montageLogLine(std::string_view templateId, const std::vector<MontageProposal>& proposals,
                           const std::optional<std::string>& musicRef) {
    std::string line = "montage " + std::string(templateId) + ":";
    for (const auto& p : proposals) {
        // A proposal "a" lasting 46000 ms with 12 segments adds " a=46s/12".
        const auto ms = toMs(p.project->timeline().duration());
        line += " " + p.letter + "=" + std::to_string(ms / 1000) + "s/" + std::to_string(p.segmentCount);
    }
    line += " music=" + musicRef.value_or("null");
    return line;
}

// The parameters are taken by value because the coroutine suspends: references to the caller's
// objects could dangle by the time it resumes.
QCoro::Task<MontagePlan> planMontage(ProjectPtr project, MontageMusicSource music, std::string lang) {
    MontagePlan plan;
    plan.request = montageRequestOf(*project);
    plan.tpl = MontageTemplate::byId(plan.request.templateId);
    // An unknown id is planned as "vlog", while the request in the plan keeps the id it came with.
    if (!plan.tpl) plan.tpl = MontageTemplate::byId("vlog");
    const MontageTemplate& tpl = *plan.tpl;

    if (plan.request.music && !tpl.moods.empty()) {
        // Music is optional: a failed or timed-out catalogue or download ends in the handler
        // below, and the proposals are then planned without a track.
        try {
            auto asking = music.catalog(lang);
            QCoro::Task<SoundCatalogPtr> limited = timeLimited<SoundCatalogPtr>(std::move(asking), kMontageCatalogLimit, "the sound catalogue");
            SoundCatalogPtr catalog = co_await std::move(limited);
            LibSoundPtr chosen = catalog ? chooseMontageMusic(catalog->sounds, tpl.moods) : nullptr;
            if (chosen) {
                auto ensuring = music.ensure(chosen);
                QCoro::Task<std::string> limitedEnsure = timeLimited<std::string>(std::move(ensuring), kMontageEnsureLimit, "the music download");
                (void)co_await std::move(limitedEnsure);
                // Set only after the download has succeeded, so a proposal never refers to a track
                // that could not be fetched.
                plan.musicRef = chosen->ref();
                plan.musicTitle = montage_workflow_impl::titleOf(*chosen);
            }
        } catch (...) {
            AppLog::write("montage: no music (" + AppLog::describe(std::current_exception()) + ")");
            // Clears both, so that an exception thrown between the two assignments cannot leave a
            // reference without its title.
            plan.musicRef.reset();
            plan.musicTitle.reset();
        }
    }
    // Runs after the music is settled, because every variant is given the same track.
    for (int variant = 0; variant < 3; ++variant)
        plan.proposals.push_back(
            MontagePlanner::propose(project, tpl, plan.request, plan.musicTitle, plan.musicRef, variant));
    AppLog::write(montageLogLine(tpl.id, plan.proposals, plan.musicRef));
    co_return plan;
}

std::vector<ProposalFact> proposalFacts(const L10n& l, const MontageProposal& proposal,
                                        const std::optional<std::string>& musicTitle,
                                        const std::function<QString(std::string_view)>& transitionLabel) {
    std::vector<ProposalFact> facts;
    const Project& p = *proposal.project;
    facts.push_back({"content_cut", l.mtFactClips(int(proposal.segmentCount))});
    if (proposal.droppedRetakes > 0) facts.push_back({"replay", l.mtFactRetakes(int(proposal.droppedRetakes))});

    // Distinct transition kinds in order of first use: fade, slide, fade gives fade, slide. A set
    // would lose that order.
    std::vector<std::string> kinds;
    for (const auto& s : p.timeline().segments()) {
        if (!s->enabled()) continue;
        if (auto tr = s->transition(); tr && std::find(kinds.begin(), kinds.end(), tr->k) == kinds.end())
            kinds.push_back(tr->k);
    }
    QString transitions;
    if (kinds.empty()) {
        // Without a label function the line stays in the list with empty text.
        transitions = transitionLabel ? transitionLabel("none") : QString();
    } else {
        QStringList labels;
        for (const auto& k : kinds) labels << (transitionLabel ? transitionLabel(k) : QString::fromStdString(k));
        transitions = labels.join(QStringLiteral(", "));
    }
    facts.push_back({"swap_horiz", transitions});

    int zooms = 0;
    for (const auto& layer : p.layers()) {
        if (const EffectLayer* e = layer->asEffect(); e && e->effect() == "punch_in") ++zooms;
    }
    // The jump-cut setting alone is enough for this line, which then shows a count of 0.
    if (zooms > 0 || p.settings().cut().jumpCuts) facts.push_back({"zoom_in", l.mtFactZooms(zooms)});

    const CaptionSettings& captions = p.settings().captions();
    if (captions.enabled) {
        CaptionStylePtr style = CaptionStyle::byId(captions.styleId);
        // A style id that is not found is shown as the raw id.
        facts.push_back({"subtitles", style ? captionStyleLabel(l, *style) : QString::fromStdString(captions.styleId)});
    } else {
        facts.push_back({"subtitles", l.mtFactNoCaptions()});
    }

    // The project's track path decides whether there is music; the title passed in only names it,
    // and a missing title gives an empty text.
    if (!p.settings().music().trackPath) facts.push_back({"music_note", l.musicNone()});
    else facts.push_back({"music_note", QString::fromStdString(musicTitle.value_or(""))});

    // Blur alone is not enough, since a project can have a blurred background without a cut-out.
    // The request is read back from the proposal's own extra data, and the default request has the
    // cut-out off.
    if (p.settings().background().kind == BackgroundKind::blur && montageRequestOf(p).cutout)
        facts.push_back({"person", l.mtFactCutout()});
    return facts;
}

std::vector<std::int64_t> rhythmOf(const Project& project) {
    std::vector<std::int64_t> out;
    for (const auto& s : project.timeline().segments()) {
        if (!s->enabled()) continue;
        out.push_back(std::max<std::int64_t>(1, toMs(s->outLength())));
    }
    return out;
}

bool proposalsSideBySide(double availableWidth) { return availableWidth > 760; }

QString proposalTitle(const L10n& l, std::string_view letter) {
    if (letter == "a") return l.mtPropA();
    if (letter == "b") return l.mtPropB();
    return l.mtPropC();
}

// The proposals are taken by value, so they outlive the caller while saves are awaited. An index
// out of range throws, which the awaiting caller receives as an exception.
QCoro::Task<std::string> storeMontageChoice(MontageStore store, std::vector<MontageProposal> proposals,
                                            std::size_t chosen, bool keepAll) {
    const MontageProposal& pick = proposals.at(chosen);
    // Starts from the existing extra data, so other keys such as the montage request are kept
    // beside the new one.
    Json extra = pick.project->extra().is_object() ? pick.project->extra() : Json::object();
    extra["montageDone"] = pick.letter;
    ProjectPtr saved = pick.project->withExtra(std::move(extra));
    // The chosen proposal is stored before any duplicate, so when this save fails nothing else has
    // been written.
    auto saving = store.upsert(saved);
    co_await std::move(saving);
    if (keepAll) {
        for (std::size_t i = 0; i < proposals.size(); ++i) {
            if (i == chosen) continue;
            const MontageProposal& other = proposals[i];
            const std::string name =
                other.project->name() + " (" + QString::fromStdString(other.letter).toUpper().toStdString() + ")";
            auto duplicating = store.duplicateOf(other.project, name);
            ProjectPtr copy = co_await std::move(duplicating);
            AppLog::write("montage: kept proposal " + other.letter + " as " + copy->id());
        }
    }
    co_return saved->id();
}

ProjectPtr withMontageRequest(const ProjectPtr& created, const MontageTemplate& tpl, const MontageRequest& request) {
    // Keeps the project's other extra keys and replaces only "montage", the key that
    // montageRequestOf reads.
    Json extra = created->extra().is_object() ? created->extra() : Json::object();
    extra["montage"] = request.toJson();
    return created->copyWith(
        {.extra = std::move(extra), .settings = created->settings().copyWith({.format = tpl.format})});
}

}  // namespace tessaro

namespace tessaro {

MontageProposalsModel::MontageProposalsModel(std::string projectId, Deps deps)
    : id_(std::move(projectId)), deps_(std::move(deps)) {}

MontageProposalsModel::~MontageProposalsModel() { dispose(); }

// Only lowers the shared flag: a coroutine already waiting is not cancelled, but finds the flag
// down when it resumes.
void MontageProposalsModel::dispose() { *alive_ = false; }

void MontageProposalsModel::changed() {
    if (onChanged) onChanged();
}

void MontageProposalsModel::start() {
    // The flag is never cleared, so later calls do nothing, even after the project could not be
    // opened.
    if (started_) return;
    started_ = true;
    unawaited(runPlan());
}

QCoro::Task<> MontageProposalsModel::runPlan() {
    // The coroutine holds its own share of the flag, because the model may be destroyed while a
    // load is awaited and the flag must still be readable then.
    auto alive = alive_;
    ProjectPtr project;
    try {
        auto loading = deps_.load(id_);
        project = co_await std::move(loading);
    } catch (...) {
        AppLog::write("montage: cannot open " + id_ + ": " + AppLog::describe(std::current_exception()));
    }
    if (!*alive) co_return;
    // Reached both when loading threw and when it gave no project.
    if (!project) {
        // Said on the screen, rather than planning for ever.
        openFailed_ = true;
        changed();
        co_return;
    }
    auto planning = planMontage(project, deps_.music, deps_.lang);
    MontagePlan plan = co_await std::move(planning);
    if (!*alive) co_return;
    plan_ = std::move(plan);
    changed();
}

bool MontageProposalsModel::choose(std::size_t index, bool keepAll) {
    // Refusing while busy keeps a double tap from storing two choices. True means that storing has
    // begun, not that it has succeeded.
    if (busy_ || !plan_ || index >= plan_->proposals.size()) return false;
    busy_ = true;
    changed();
    Haptics::medium();
    unawaited(runChoice(index, keepAll));
    return true;
}

QCoro::Task<> MontageProposalsModel::runChoice(std::size_t index, bool keepAll) {
    auto alive = alive_;
    std::string id;
    try {
        // The store and the proposals are copied into the task, so saving can finish after the
        // model is gone.
        auto storing = storeMontageChoice(deps_.store, plan_->proposals, index, keepAll);
        id = co_await std::move(storing);
    } catch (...) {
        const std::string reason = AppLog::describe(std::current_exception());
        AppLog::write("montage: save failed: " + reason);
        // The failure is logged even after the screen has closed; only the state change and the
        // callbacks are skipped.
        if (!*alive) co_return;
        busy_ = false;
        changed();
        if (onSaveFailed) onSaveFailed(reason);
        co_return;
    }
    // Busy stays set after a successful save, so no second choice is accepted while the editor
    // takes over.
    if (*alive && deps_.open) deps_.open(id);
}

}  // namespace tessaro
