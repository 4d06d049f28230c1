// What the home screen shows or starts that another feature builds: the tiles ahead of the
// project cards (the running generations), the automatic edit's montage, its sheet and its run.
// The app's composition root implements it (app/app/app_panels.h); the home screen is handed one.
#pragma once

#include "model/json.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace tk {
class ProviderContainer;
class Router;
}  // namespace tk

namespace tessaro {

// Tiles ahead of the project cards, kept by their maker across updates; the home places them.
class HomeLeadingTiles {
public:
    virtual ~HomeLeadingTiles() = default;
    // Brings the tiles up to date (none while the projects are not loaded; the ones gone are
    // retired) and answers them in their order.
    virtual std::vector<QWidget*> update(bool loaded) = 0;
};

class HomeParts {
public:
    virtual ~HomeParts() = default;
    // The tiles ahead of the cards, children of `grid`; `changed` asks the home to update them.
    virtual std::unique_ptr<HomeLeadingTiles> leadingTiles(QWidget* grid, tk::ProviderContainer& container,
                                                           tk::Router& router, std::function<void()> changed) = 0;
    // The montage sheet over `home`, then, when the user picked and `home` still stands, the run.
    virtual QCoro::Task<> montage(QWidget* home, tk::ProviderContainer& container, tk::Router& router) = 0;
    // The automation's: the sheet alone, and the run of the montage its map describes
    // ("t" template, "cutout", "media").
    virtual QCoro::Task<> montageSheet(QWidget* home) = 0;
    virtual QCoro::Task<> montageRun(QWidget* home, tk::ProviderContainer& container, tk::Router& router,
                                     Json map) = 0;
};

}  // namespace tessaro
