// The audio clean-up tab: the main media's sound cleaned by the service (noise, voice,
// loudness, silences), an A/B preview of before and after, and the cleaned file added as a
// voice layer over the whole main track.
#pragma once

#include "features/ai/presentation/ai_ctx.h"

#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace tessaro {

class AiThinking;
class KvButton;
class KvRowSwitch;
class KvSlider;
class NetworkAudioPlayer;

class AiAudioTab : public AiCtx {
    Q_OBJECT
public:
    AiAudioTab(AiTabEnv env, QWidget* parent = nullptr);
    ~AiAudioTab() override;

    double denoise() const { return denoise_; }
    bool isolateVoice() const { return isolate_; }
    bool normalize() const { return normalize_; }
    bool removeSilences() const { return removeSilences_; }
    void setNormalize(bool on);
    const std::optional<std::string>& beforeUrl() const { return beforeUrl_; }
    const std::optional<std::string>& afterUrl() const { return afterUrl_; }
    // "a" (after), "b" (before) or none.
    const std::optional<std::string>& playing() const { return playing_; }

    KvButton* cleanButton() const { return clean_; }
    KvButton* beforeButton() const { return before_; }
    KvButton* afterButton() const { return after_; }
    KvButton* useButton() const { return use_; }

    QCoro::Task<> clean();
    QCoro::Task<> use();
    void play(const std::string& which);

protected:
    void stateChanged() override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    void retext();
    double denoise_ = 0.6;
    bool isolate_ = true;
    bool normalize_ = true;
    bool removeSilences_ = false;
    std::optional<std::string> beforeUrl_, afterUrl_, cleanMediaId_, playing_;
    std::unique_ptr<NetworkAudioPlayer> player_;
    QLabel* hint_;
    KvSlider* slider_;
    KvRowSwitch* isolateRow_;
    KvRowSwitch* normalizeRow_;
    KvRowSwitch* silencesRow_;
    KvButton* clean_;
    QWidget* abRow_;
    KvButton* before_;
    KvButton* after_;
    KvButton* use_;
    AiStatusBox* status_;
};

}  // namespace tessaro
