// The base of every tab of the editor's AI panel: the shared runner (sync, one action at a
// time, errors, notices, applying a reply) and its status box. A tab subclasses AiCtx and
// rebuilds what it shows in stateChanged().
//
// An action reaches the project through the runner (project id and provider container), never
// through the tab; after each await it checks its tab through a QPointer, so a closed tab
// loses its notices while the project still gets the commit.
#pragma once

#include "features/ai/application/ai_runner.h"
#include "toolkit/async/delay.h"
#include <cstdint>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace tk {
class ProviderContainer;
class Router;
}  // namespace tk

namespace tessaro {

class AiThinking;
class KvButton;

// What the panel hands to each tab.
struct AiTabEnv {
    tk::ProviderContainer* container = nullptr;
    std::string projectId;
    // The preview player's position (the playhead); 0 when none is given.
    std::function<std::int64_t()> playhead{};  // microseconds
    tk::Router* router = nullptr;
};

class AiCtx : public QWidget {
    Q_OBJECT
public:
    AiCtx(AiTabEnv env, QWidget* parent = nullptr);
    ~AiCtx() override;

    const AiTabEnv& env() const { return env_; }
    AiRunner& runner() { return runner_; }
    const AiRunState& runState() const { return runner_.state(); }
    EditorController* ctl() const { return runner_.ctl(); }
    ProjectPtr project() const { return runner_.project(); }
    QCoro::Task<bool> ensureSynced() { return runner_.ensureSynced(); }
    QCoro::Task<> run(AiRunner::Action action) { return runner_.run(std::move(action)); }
    QCoro::Task<> retry() { return runner_.retry(); }
    bool applyOps(const Json& reply) { return runner_.applyOps(reply); }
    // Stopped when the tab goes, once its runner no longer shows anything: an action's wait
    // that holds it ends at once instead of sleeping past the tab.
    tk::StopToken sleepToken() const { return sleeps_.token(); }

    // The status box of this tab (busy indicator, error with retry and details, notice);
    // it follows the runner for as long as it lives.
    class AiStatusBox* status(QWidget* parent);

protected:
    // The runner's state changed; tabs refresh what depends on busy, error or notice.
    virtual void stateChanged() {}

private:
    void changed();

    AiTabEnv env_;
    tk::StopSource sleeps_;  // before the runner, so it stops after the runner is gone
    AiRunner runner_;
    std::vector<QPointer<class AiStatusBox>> boxes_;
};

// The status box: shown by AiCtx::status, usable alone for the element replacement.
class AiStatusBox : public QWidget {
    Q_OBJECT
public:
    AiStatusBox(AiRunner& runner, QWidget* parent = nullptr);
    void refresh();
    // The busy line's caption (a tab's own "… NN %"); none shows the bars alone.
    void setBusyLabel(std::optional<QString> label);
    AiThinking* busyLine() const { return thinking_; }
    QLabel* errorLine() const { return error_; }
    QLabel* noticeLine() const { return notice_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    AiRunner& runner_;
    AiThinking* thinking_;
    QWidget* errorBlock_;
    QLabel* error_;
    QWidget* actions_;
    KvButton* retry_;
    QLabel* detailsLink_;
    QLabel* details_;
    QLabel* notice_;
};

// The colours of the error and success lines.
QColor aiErrorRed();
QColor aiSuccessGreen();
// The panel's multi-line fields: a rounded box on the surface colour.
void aiStyleField(QPlainTextEdit* field);
// A word-wrapped body line in `color`.
QLabel* aiLine(const QString& text, const QColor& color, QWidget* parent);
// A word-wrapped muted caption line: a tab's hint.
QLabel* aiHint(const QString& text, QWidget* parent);

}  // namespace tessaro
