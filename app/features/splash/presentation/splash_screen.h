// The opening screen: the mark and the word animate on black for 2.3 s, then the screen
// leaves for `next` (or home). The first click leaves at once; leaving happens once.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "toolkit/async/scheduler.h"

namespace tessaro {

class SplashScreen : public QWidget {
public:
    // `go(target)` replaces the splash location; `afterLeave()` runs right after it.
    SplashScreen(std::optional<std::string> next, std::function<void(const std::string&)> go,
                 std::function<void()> afterLeave = {}, QWidget* parent = nullptr);

    double value() const;
    bool hasLeft() const { return left_; }
    void leave();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void tick();

    std::optional<std::string> next_;
    std::function<void(const std::string&)> go_;
    std::function<void()> afterLeave_;
    tk::Millis started_{0};
    tk::ScopedTask ticker_;
    tk::ScopedTask haptic_;
    bool left_ = false;
};

}  // namespace tessaro
