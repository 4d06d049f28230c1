// The main window's size rules: defaults, the frame kept between runs and the automation
// override "QAWindowSize".
#pragma once

#include <QByteArray>
#include <QSize>
#include <optional>
#include <string_view>

class QWidget;

namespace runner {

inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 620;
inline constexpr int kContentWidth = 1360;
inline constexpr int kContentHeight = 860;
// Where the window frame is kept in the preference store.
inline constexpr const char* kFrameKey = "TessaroMain";
inline constexpr const char* kQaWindowSizeKey = "QAWindowSize";

// "1280x720" → 1280 × 720: split on 'x' (empty pieces dropped), pieces that are not decimal
// numbers dropped; exactly two numbers left, else nothing.
std::optional<QSize> parseQaWindowSize(std::string_view text);

// The window's frame as saved in the preference store (base64 of its geometry).
void saveWindowFrame(const QWidget& window);
// True when a frame saved by an earlier run was applied.
bool restoreWindowFrame(QWidget& window);

// Centres the window on its screen's free area.
void centreWindow(QWidget& window);

}  // namespace runner
