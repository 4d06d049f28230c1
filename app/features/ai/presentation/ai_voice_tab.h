// The voice-over tab: a content language, a voice of the service (with its sample), an
// optional text, and a job whose result is applied as operations or added as an audio layer
// downloaded into the project's media folder.
#pragma once

#include "features/ai/presentation/ai_ctx.h"
#include "features/ai/presentation/network_audio_player.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace tessaro {

class AiThinking;
class KvButton;
class KvChoiceRowBase;
class AiVoiceRow;

// The system's preferred locales ("fr-CA", …); tests replace it.
std::function<QStringList()>& aiPreferredLocales();

class AiVoiceTab : public AiCtx {
    Q_OBJECT
public:
    AiVoiceTab(AiTabEnv env, QWidget* parent = nullptr);
    ~AiVoiceTab() override;

    const std::string& lang() const { return lang_; }
    void setLang(const std::string& tag);
    const std::optional<Json>& voices() const { return voices_; }
    const std::optional<std::string>& selectedVoice() const { return selected_; }
    void selectVoice(const std::string& id);
    const std::optional<std::string>& playingVoice() const { return playing_; }
    void play(const Json& voice);
    void generate();
    double progress() const { return runState().progress; }
    QPlainTextEdit* field() const { return field_; }
    KvButton* generateButton() const { return generate_; }
    AiThinking* progressLine() const;
    QLabel* errorLine() const;
    QLabel* noticeLine() const;

protected:
    void stateChanged() override;
    void showEvent(QShowEvent* e) override;

private:
    QCoro::Task<> load();
    void rebuildLangs();
    void rebuildVoices();
    void refreshRows();
    void refresh();

    std::string lang_;
    std::optional<Json> voices_;
    std::optional<std::string> selected_;
    std::optional<std::string> playing_;
    std::unique_ptr<NetworkAudioPlayer> player_;
    bool loadedOnce_ = false;
    // A chip was picked while the runner was busy: list its voices once it is free.
    bool reloadVoices_ = false;
    bool reloadQueued_ = false;

    KvChoiceRowBase* langs_ = nullptr;
    QVBoxLayout* col_ = nullptr;
    AiThinking* listLoading_ = nullptr;
    QLabel* none_ = nullptr;
    QScrollArea* list_ = nullptr;
    QWidget* listBody_ = nullptr;
    std::vector<AiVoiceRow*> rows_;
    QPlainTextEdit* field_ = nullptr;
    KvButton* generate_ = nullptr;
    AiStatusBox* status_ = nullptr;
};

}  // namespace tessaro
