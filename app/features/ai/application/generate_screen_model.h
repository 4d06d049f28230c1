// What the generate screen decides, apart from its widgets: the settings it starts from and
// restores, the debounced save, the voices of the chosen language (late answers dropped), the
// start of one job per variant one after another, and the following of the first job.
#pragma once

#include "model/json.h"
#include "features/ai/domain/gen_settings.h"
#include "features/ai/domain/generation.h"
#include "model/brand_spec.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// The settings a new screen starts from: the default format and AI language preferences when
// they are known values, else the interface language, else French.
GenSettings initialGenSettings(const std::string& generalFormat, const std::string& langAi, const QString& uiLang);

// Where the screen reaches the rest of the program; tests give fakes.
struct GenerateDeps {
    bool serviceAvailable = true;
    std::function<bool()> signedIn;
    std::function<QCoro::Task<bool>()> signIn;
    std::function<QCoro::Task<Json>(std::string lang)> voices;
    // Starts one job and answers its id.
    std::function<QCoro::Task<std::string>(Json body)> start;
    std::function<void(std::string where, std::exception_ptr error, std::string stack)> reportClientError;
    std::function<void(const std::string& job)> markSeen;
    std::function<void()> clearEvent;
    std::function<void(const std::string& projectId)> openEditor;
    // The stored "gen.last" text and its writer.
    std::function<std::optional<std::string>()> readStored;
    std::function<void(const std::string& text)> writeStored;
    // The first project with a brand kit, with its name.
    std::function<std::optional<std::pair<BrandSpec, std::string>>()> brandKit;
    // Called after every change of what the screen shows.
    std::function<void()> changed;
    tk::Scheduler* scheduler = nullptr;  // the current one when null
};

class GenerateScreenModel {
public:
    static constexpr tk::Millis kSaveDelay{500};
    static constexpr const char* kKinds[] = {"motion", "ugc", "edit"};

    GenerateScreenModel(GenerateDeps deps, GenSettings initial);
    // Saves at once when a save is still pending.
    ~GenerateScreenModel();

    // Applies "gen.last" (logged and ignored when it cannot be read).
    void restore();
    // After every change of kind, style or a panel setting: a save 500 ms later.
    void changed();
    // The panel's callback: the voices follow the language once they were asked for.
    void panelChanged();
    void save();
    Json storedJson() const;

    QCoro::Task<> loadVoices();
    QCoro::Task<> go();
    // A new state of the followed job.
    void follow(const std::optional<Generation>& g);

    GenSettings& settings() { return settings_; }
    QString prompt;
    std::string styleId = "kalvio-motion";
    std::string kind = "motion";
    int restoreCount = 0;
    std::optional<Json> voices;  // none while loading
    std::optional<std::string> voicesLang;
    bool busy = false;
    double progress = 0;
    std::optional<QString> stepLabel;
    std::optional<QString> error;
    std::optional<QString> info;
    std::optional<std::string> followedJob;
    bool savePending() const { return saveTimer_.isActive(); }

private:
    void notify();
    tk::Scheduler& clock() const;

    GenerateDeps d_;
    GenSettings settings_;
    tk::ScopedTask saveTimer_;
    tk::ScopedTask openTask_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
