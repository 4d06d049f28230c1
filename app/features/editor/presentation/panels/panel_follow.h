// Keeps a panel shown inside another in step with its page: a call on every
// new project state and on every player report, for as long as the owner
// widget and the page live.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace tessaro {

class EditorScreen;

// Either call may be empty. The follower belongs to `owner`.
QObject* followPage(QWidget* owner, EditorScreen& page, std::function<void()> onState,
                    std::function<void()> onPlayer);

}  // namespace tessaro
