// The program's one main window. Closing hides it while a tray icon shows, else it is a quit.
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
    // Sizes the window so App's content gets `content`: on Linux the menu bar sits inside
    // the window, so its height comes on top.
    void resizeContent(QSize content);
    // Once App has filled the menu bar: the default content size again, unless a kept
    // frame was restored.
    void launchFinished();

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
    bool frameRestored_ = false;
};

}  // namespace runner
