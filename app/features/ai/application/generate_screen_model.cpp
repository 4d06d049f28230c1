/*
 * Turns the generate screen's inputs into server jobs and mirrors the state of the first one.
 * restore() lays the stored choices over the initial settings, changed() and panelChanged()
 * schedule a save, go() checks, saves and starts one job per variant, and follow() then copies the
 * first job's state into the public fields. The view reads those fields and is told of changes
 * through notify(). Coroutines hold their own copy of alive_ and test it after an await before
 * they touch the model, which may be gone by then.
 */
#include "features/ai/application/generate_screen_model.h"

#include "core/app_log.h"
#include "features/account/domain/api_error.h"
#include "core/ui/haptics.h"
#include "features/ai/application/gen_views.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/domain/ai_errors.h"
#include "l10n/l10n.h"

#include <algorithm>

namespace tessaro {

namespace generate_screen_model_impl {
namespace {

bool isOneOf(std::string_view v, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

bool isFormat(std::string_view v) {
    return std::find(std::begin(GenSettings::kFormats), std::end(GenSettings::kFormats), v) !=
           std::end(GenSettings::kFormats);
}

bool isLang(std::string_view v) {
    return std::find(std::begin(GenSettings::kLangs), std::end(GenSettings::kLangs), v) != std::end(GenSettings::kLangs);
}

}  // namespace
}  // namespace generate_screen_model_impl

using namespace generate_screen_model_impl;

GenSettings initialGenSettings(const std::string& generalFormat, const std::string& langAi, const QString& uiLang) {
    GenSettings s;
    s.format = isFormat(generalFormat) ? generalFormat : "9:16";
    if (isLang(langAi)) s.lang = langAi;
    else if (isLang(uiLang.toStdString())) s.lang = uiLang.toStdString();
    else s.lang = "fr";
    return s;
}

GenerateScreenModel::GenerateScreenModel(GenerateDeps deps, GenSettings initial)
    : d_(std::move(deps)), settings_(std::move(initial)) {}

// The flag falls first, so a coroutine still waiting for an answer sees that the model is gone.
GenerateScreenModel::~GenerateScreenModel() {
    *alive_ = false;
    // Leaving the screen right after a change still keeps it.
    if (saveTimer_.isActive()) {
        saveTimer_.cancel();
        save();
    }
}

tk::Scheduler& GenerateScreenModel::clock() const { return d_.scheduler ? *d_.scheduler : tk::Scheduler::current(); }

void GenerateScreenModel::notify() {
    if (d_.changed) d_.changed();
}

// Style and kind live outside GenSettings, so they are added beside its own keys; restore() reads
// the same two names.
Json GenerateScreenModel::storedJson() const {
    Json j = settings_.toJson();
    j["style"] = styleId;
    j["kind"] = kind;
    return j;
}

// The destructor calls this too, so a std::exception is logged here instead of leaving it.
void GenerateScreenModel::save() {
    if (!d_.writeStored) return;
    try {
        d_.writeStored(storedJson().dump());
    } catch (const std::exception& e) {
        AppLog::write(std::string("generate: save settings failed: ") + e.what());
    }
}

void GenerateScreenModel::restore() {
    try {
        const auto text = d_.readStored ? d_.readStored() : std::nullopt;
        if (!text || text->empty()) return;
        const Json map = Json::parse(*text);
        if (!map.is_object()) return;
        settings_.apply(map);
        if (map.contains("style") && map["style"].is_string()) styleId = map["style"].get<std::string>();
        if (map.contains("kind") && map["kind"].is_string()) {
            const std::string k = map["kind"].get<std::string>();
            if (isOneOf(k, {"motion", "ugc", "edit"})) kind = k;
        }
        // Raised before notify(), so a listener can see that the values came from storage;
        // missing, empty or non-object text returns earlier and leaves it alone.
        ++restoreCount;
        notify();
        if (settings_.voice) unawaited(loadVoices());
    } catch (const std::exception& e) {
        AppLog::write(std::string("generate: restore settings failed: ") + e.what());
    }
}

void GenerateScreenModel::changed() {
    notify();
    // A new timer takes the place of the pending one: changes at 0, 200 and 400 ms give one save
    // at 900 ms.
    saveTimer_ = clock().timer(kSaveDelay, [this] { save(); });
}

void GenerateScreenModel::panelChanged() {
    if (voicesLang && *voicesLang != settings_.lang) unawaited(loadVoices());
    changed();
}

// voicesLang marks the language asked for and is set before the wait, so a second call for it
// returns at once. voices is none while loading and an empty array when the request fails or the
// service is off.
QCoro::Task<> GenerateScreenModel::loadVoices() {
    if (voicesLang == settings_.lang) co_return;
    const std::string lang = settings_.lang;
    voicesLang = lang;
    voices.reset();
    notify();
    auto alive = alive_;
    Json list = Json::array();
    if (d_.voices && d_.serviceAvailable) {
        try {
            auto request = d_.voices(lang);
            list = co_await std::move(request);
        } catch (...) {
            list = Json::array();
        }
    }
    // An answer for a language that is no longer current is dropped.
    if (!*alive || voicesLang != lang) co_return;
    voices = list.is_array() ? list : Json::array();
    notify();
}

QCoro::Task<> GenerateScreenModel::go() {
    const L10n& l = L10n::of();
    // Counted after trimming, in UTF-16 units: "  video  " counts 5 and is refused.
    if (prompt.trimmed().size() < 8) {
        error = l.generatePromptTooShort();
        notify();
        co_return;
    }
    if (!d_.serviceAvailable) {
        error = l.errNotAvailable();
        notify();
        co_return;
    }
    auto alive = alive_;
    // Sign-in comes after the checks above, so nobody signs in for a start they would refuse.
    // Without a signIn callback, or when it answers false, the start ends quietly.
    if (d_.signedIn && !d_.signedIn()) {
        bool ok = false;
        if (d_.signIn) {
            auto signIn = d_.signIn();
            ok = co_await std::move(signIn);
        }
        if (!*alive || !ok) co_return;
    }
    // The pending save is replaced by one right now, so the stored choices are those this start
    // begins with.
    saveTimer_.cancel();
    save();
    std::optional<BrandSpec> brand;
    if (settings_.useBrand && d_.brandKit)
        if (auto kit = d_.brandKit()) brand = kit->first;
    busy = true;
    error.reset();
    info.reset();
    progress = 0;
    stepLabel.reset();
    notify();
    int started = 0;
    bool failed = false;
    // The count is fixed here, 0 becoming 1 and 9 becoming 4, while prompt and settings are read
    // again for each variant.
    const std::int64_t variants = std::clamp<std::int64_t>(settings_.variants, 1, 4);
    for (std::int64_t i = 1; i <= variants; ++i) {
        try {
            const std::string text = prompt.trimmed().toStdString();
            Json body = TessaroV2::generateBody(settings_.duration, settings_.apiFormat(), settings_.lang, text, styleId,
                                                kind, settings_.voice, settings_.apiOptions(brand, i));
            auto request = d_.start(std::move(body));
            const std::string job = co_await std::move(request);
            ++started;
            if (i == 1 && *alive) {
                followedJob = job;
                notify();
            }
        } catch (...) {
            // The exception is rethrown just to learn its type: an ApiError is shown but not sent
            // as a client error.
            const std::exception_ptr e = std::current_exception();
            AppLog::write("generate: start failed: " + AppLog::describe(e) + "\n");
            bool api = false;
            try {
                std::rethrow_exception(e);
            } catch (const ApiError&) {
                api = true;
            } catch (...) {
            }
            // The screen may have closed during the request: its model is gone with it.
            if (*alive && !api && d_.reportClientError) d_.reportClientError("generate_start", e, {});
            if (*alive) {
                error = v2ErrorMessage(e);
                // Once a job has started, busy stays set and follow() clears it when the followed
                // job ends.
                if (started == 0) busy = false;
                notify();
            }
            failed = true;
        }
        // With 4 variants and a failure on the third, two jobs keep running, the error shows and
        // the fourth is not sent.
        if (failed || !*alive) break;
    }
    if (!failed && started > 1 && *alive) {
        info = L10n::of().gpVariantsStarted(started);  // the language may have changed meanwhile
        notify();
    }
}

void GenerateScreenModel::follow(const std::optional<Generation>& g) {
    if (!g || !followedJob || g->job != *followedJob) return;
    const L10n& l = L10n::of();
    switch (g->status) {
        case GenStatus::queued:
            progress = g->progress;
            stepLabel = l.genTileQueued();
            break;
        case GenStatus::running:
            progress = g->progress;
            // A step without a label keeps the previous one.
            if (auto label = aiStepLabel(l, g->step)) stepLabel = label;
            break;
        case GenStatus::importing:
            progress = 1;
            stepLabel = l.generateDownloading();
            break;
        case GenStatus::done: {
            Haptics::heavy();
            if (d_.markSeen) d_.markSeen(g->job);
            if (d_.clearEvent) d_.clearEvent();
            busy = false;
            followedJob.reset();
            if (g->projectId && !g->projectId->empty() && d_.openEditor) {
                // After the current frame: the list change that brought this is still running.
                const std::string project = *g->projectId;
                auto alive = alive_;
                openTask_ = clock().afterNextFrame([this, alive, project] {
                    if (*alive) d_.openEditor(project);
                });
            }
            break;
        }
        case GenStatus::failed:
        case GenStatus::openFailed:
            // followedJob stays set, so an openFailed job retried under the same id is shown here
            // again.
            busy = false;
            error = genErrorText(l, *g);
            break;
    }
    notify();
}

}  // namespace tessaro
