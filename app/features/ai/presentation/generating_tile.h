// One unfinished or failed generation job in the home grid, in the place of a project card:
// while it runs an estimated progress, the step and the four stages over a slow shimmer; when
// it failed the reason with retry (or open again) and remove.
#pragma once

#include "features/ai/domain/generation.h"
#include "features/projects/presentation/home_parts.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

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

// The home's tiles: every generation that is not done holds one ahead of the project cards,
// kept by job id across updates.
class GenerationTiles final : public HomeLeadingTiles {
public:
    GenerationTiles(QWidget* grid, tk::ProviderContainer& container, tk::Router& router, std::function<void()> changed);
    std::vector<QWidget*> update(bool loaded) override;

private:
    QWidget* grid_;
    tk::ProviderContainer& container_;
    tk::Router& router_;
    tk::Subscription sub_;
    std::map<std::string, GeneratingTile*> tiles_;
};

}  // namespace tessaro
