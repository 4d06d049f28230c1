// What the home screen starts that another feature builds: the automatic edit's montage, its
// sheet and its run. The app's composition root implements it (app/app/app_panels.h); the home
// screen is handed one.
#pragma once

#include "model/json.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace tk {
class ProviderContainer;
class Router;
}  // namespace tk

namespace tessaro {

class HomeParts {
public:
    virtual ~HomeParts() = default;
    // The montage sheet over `home`, then, when the user picked and `home` still stands, the run.
    virtual QCoro::Task<> montage(QWidget* home, tk::ProviderContainer& container, tk::Router& router) = 0;
    // The automation's: the sheet alone, and the run of the montage its map describes
    // ("t" template, "cutout", "media").
    virtual QCoro::Task<> montageSheet(QWidget* home) = 0;
    virtual QCoro::Task<> montageRun(QWidget* home, tk::ProviderContainer& container, tk::Router& router,
                                     Json map) = 0;
};

}  // namespace tessaro
