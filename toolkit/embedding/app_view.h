// The toolkit's view inside the host's window. The host creates one AppView, makes it the
// central widget of its main window and only then runs App's entry, which mounts its root
// widget here. App reaches the host's window (for its menu bar) through hostWindow().
#pragma once

#include <QPointer>
#include <QWidget>

#include "toolkit/channels/binary_messenger.h"

class QMainWindow;

namespace tk {

class AppView final : public QWidget {
public:
    // Becomes the process's view (current()) until destroyed.
    explicit AppView(QWidget* parent = nullptr);
    ~AppView() override;

    // The view the host made, or nullptr when App runs without a host.
    static AppView* current();

    // Shows `root` filling the view; the view takes ownership and deletes the previous root.
    void setRoot(QWidget* root);
    QWidget* root() const { return root_; }

    // The host's main window that holds this view (its menu bar is App's menu bar);
    // nullptr while the view sits in no main window.
    QMainWindow* hostWindow() const;

    // The host's end of the channels (where the host's plug-ins are registered).
    BinaryMessenger& messenger() const { return platformMessenger(); }

private:
    QPointer<QWidget> root_;
};

}  // namespace tk
