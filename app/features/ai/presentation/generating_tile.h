// One unfinished or failed generation job in the home grid, in the place of a project card:
// while it runs an estimated progress, the step and the four stages over a slow shimmer; when
// it failed the reason with retry (or open again) and remove.
#pragma once

#include "features/ai/domain/generation.h"
#include "toolkit/async/scheduler.h"

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace tessaro {

class KvButton;
class SText;

class GeneratingTile : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> open;    // the generate screen
        std::function<void()> retry;
        std::function<void()> remove;
    };
    GeneratingTile(Generation generation, Actions actions, QWidget* parent = nullptr);
    void setGeneration(Generation generation);
    const Generation& generation() const { return gen_; }
    // The percentage the running body shows now (after its animation).
    int shownPercent() const;
    KvButton* retryButton() const { return retry_; }
    KvButton* removeButton() const { return remove_; }

private:
    class Card;
    class RunningBody;
    void rebuild();
    Generation gen_;
    Actions actions_;
    Card* card_;
    RunningBody* running_ = nullptr;
    QWidget* failed_ = nullptr;
    KvButton* retry_ = nullptr;
    KvButton* remove_ = nullptr;
    SText* prompt_;
    SText* caption_;
};

}  // namespace tessaro
