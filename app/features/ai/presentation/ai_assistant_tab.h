// The assistant: a small chat that sends an instruction with the playhead, the selected layer
// and attached files to the service's AI command and applies the answer's operations as one
// undo step. The conversation lives only in this tab.
#pragma once

#include "features/ai/application/ai_tab_logic.h"
#include "features/ai/presentation/ai_ctx.h"

#include "toolkit/async/subscription.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace tessaro {

class KvButton;
class KvIconButton;

// Picks one local file of a kind ("audio", "video", anything else: an image); nothing when
// cancelled. Tests replace it.
using AiFilePicker = std::function<QCoro::Task<std::optional<std::string>>(std::string kind, QWidget* parent)>;
AiFilePicker& aiFilePicker();

class AiAssistantTab : public AiCtx {
    Q_OBJECT
public:
    AiAssistantTab(AiTabEnv env, QWidget* parent = nullptr);
    ~AiAssistantTab() override;

    // With no text: the field's instruction, shown as the user's message; with one: a resend.
    void send(std::optional<QString> text = std::nullopt);
    QCoro::Task<> attach(std::string kind = "image");

    const std::vector<AiChatMsg>& messages() const { return messages_; }
    const std::vector<std::string>& attachments() const { return attachments_; }
    QPlainTextEdit* field() const { return field_; }

protected:
    void stateChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* e) override;

private:
    void buildExamples();
    void rebuildMessages();
    void refreshControls();
    void refreshCost();
    void fitField();

    std::vector<AiChatMsg> messages_;
    std::vector<std::string> attachments_;
    std::optional<QString> lastPrompt_;

    QWidget* examples_ = nullptr;
    QScrollArea* chat_ = nullptr;
    QWidget* chatBody_ = nullptr;
    QVBoxLayout* chatList_ = nullptr;
    KvButton* needsFile_ = nullptr;
    QWidget* costLine_ = nullptr;
    QLabel* costIcon_ = nullptr;
    QLabel* costText_ = nullptr;
    KvIconButton* attachBtn_ = nullptr;
    QWidget* sendBtn_ = nullptr;
    QPlainTextEdit* field_ = nullptr;
    std::vector<tk::Subscription> subs_;
};

}  // namespace tessaro
