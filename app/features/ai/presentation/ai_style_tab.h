// The style tab: the service's video styles in the style picker. A pick restyles the project
// at once, without the network; a signed-in user's pick then has the service apply the style
// on its side too.
#pragma once

#include "features/ai/application/ai_style_logic.h"
#include "features/ai/presentation/ai_ctx.h"

#include <QPointer>

#include <optional>
#include <string>

class QVBoxLayout;

namespace tessaro {

class StylePicker;

class AiStyleTab : public AiCtx {
    Q_OBJECT
public:
    AiStyleTab(AiTabEnv env, QWidget* parent = nullptr);

    void apply(const VideoStyle& style);
    const std::optional<std::string>& pickedId() const { return pickedId_; }
    StylePicker* picker() const { return picker_; }

private:
    void showCatalog();
    void runServerStep(VideoStyle style);
    // A coroutine of its own, not a lambda: a lambda's captures die with the closure, which
    // ends before the step does.
    static QCoro::Task<> runThenNext(QPointer<AiStyleTab> self, AiRunner::Action action);

    std::optional<std::string> pickedId_;
    AiStylePicks picks_;
    QVBoxLayout* col_ = nullptr;
    QWidget* catalog_ = nullptr;
    StylePicker* picker_ = nullptr;
};

}  // namespace tessaro
