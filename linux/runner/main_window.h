// The program's one main window. Closing only hides it: App keeps running behind it.
#pragma once

#include <QMainWindow>

#include "toolkit/async/scheduler.h"

namespace tk {
class AppView;
}

namespace runner {

class MainWindow final : public QMainWindow {
public:
    MainWindow();

    // The window's set-up, in order: the toolkit's view as content, looks, sizes and the
    // kept frame, the "QAWindowSize" override (0.4 s later), the plug-ins, then the
    // "tessaro/system", "tessaro/keychain" and "tessaro/desktop" channels.
    void awakeFromNib();
    tk::AppView* appView() const { return view_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    tk::AppView* view_ = nullptr;
    tk::ScopedTask qaResize_;
    bool watchingExposure_ = false;
};

}  // namespace runner
