/*
 * Keeps one process-wide pointer to the newest live view, published by the constructor, and swaps
 * the single root widget that fills that view.
 */
#include "toolkit/embedding/app_view.h"

#include <QMainWindow>
#include <QPalette>
#include <QVBoxLayout>

namespace tk {

namespace {
QPointer<AppView>& currentAppView() {
    static QPointer<AppView> view;
    return view;
}
}  // namespace

AppView::AppView(QWidget* parent) : QWidget(parent) {
    setObjectName("AppView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Black behind App until its first frame is there.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    currentAppView() = this;
}

AppView::~AppView() {
    // A later view may have taken over as the current one, so only the view still published clears
    // the pointer.
    if (currentAppView() == this) currentAppView() = nullptr;
}

AppView* AppView::current() { return currentAppView().data(); }

void AppView::setRoot(QWidget* root) {
    if (root == root_) return;
    if (root_) {
        layout()->removeWidget(root_);
        // Deletion waits for the event loop, so a root can be replaced from inside one of its own
        // handlers.
        root_->deleteLater();
    }
    root_ = root;
    if (root) {
        root->setParent(this);
        layout()->addWidget(root);
        root->show();
    }
}

QMainWindow* AppView::hostWindow() const { return qobject_cast<QMainWindow*>(window()); }

}  // namespace tk
