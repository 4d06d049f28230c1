// The translation tab: asks the service for a translated copy of the open project, follows
// the job, imports the copy into the project list and offers to open it. The open project
// never changes.
#pragma once

#include "features/ai/presentation/ai_ctx.h"

#include <optional>
#include <string>

namespace tessaro {

class AiThinking;
class KvButton;
class KvChoiceRowBase;

class AiTranslateTab : public AiCtx {
    Q_OBJECT
public:
    AiTranslateTab(AiTabEnv env, QWidget* parent = nullptr);

    const std::string& lang() const { return lang_; }
    void setLang(const std::string& tag);
    void go();
    void open();
    double progress() const { return runState().progress; }
    const std::optional<std::string>& translatedId() const { return translatedId_; }
    KvButton* goButton() const { return go_; }
    KvButton* openButton() const { return open_; }
    AiThinking* progressLine() const;
    QLabel* hintLine() const { return frHint_; }

protected:
    void stateChanged() override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();

    std::string lang_ = "en";
    std::optional<std::string> translatedId_;

    KvChoiceRowBase* langs_ = nullptr;
    KvButton* go_ = nullptr;
    QLabel* frHint_ = nullptr;
    AiStatusBox* status_ = nullptr;
    KvButton* open_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace tessaro
