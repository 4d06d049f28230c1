// Driving widgets as a pointer would, and finding kit widgets by their C++ type.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace tessaro_test {

// Sends a mouse event to whatever widget the window has under the point, as a real pointer would.
inline QWidget* sendAt(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button,
                       Qt::MouseButtons buttons) {
    QWidget* target = window->childAt(at);
    if (!target) return nullptr;
    const QPointF local = target->mapFrom(window, QPointF(at));
    QMouseEvent e(type, local, window->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    return target;
}

// A left press and release at a point of the window.
inline void clickAt(QWidget* window, QPoint at) {
    sendAt(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendAt(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Press, five moves, release: a drag the gesture code sees as one.
inline void dragIn(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 5; ++i) {
        const QPoint p = from + (to - from) * i / 5;
        QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// Most kit widgets carry no meta-object of their own: find them by C++ type.
template <typename T>
T* firstOf(QWidget* root, const QString& objectName = {}) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<T*>(w); t && (objectName.isEmpty() || w->objectName() == objectName)) return t;
    }
    return nullptr;
}

template <typename T>
T* visibleNamed(QWidget* root, const QString& accessible) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        auto* t = dynamic_cast<T*>(w);
        if (t && w->isVisible() && w->accessibleName() == accessible) return t;
    }
    return nullptr;
}

}  // namespace tessaro_test
