/*
 * Reads a size override from text, carries a window's geometry through the preference store and
 * centres a window on its screen. Saving and restoring share kFrameKey and the base64 form, so a
 * change to either must be made on both sides.
 */
#include "runner/window_rules.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <charconv>
#include <vector>

#include "core/app_log.h"
#include "core/prefs/key_value_store.h"

namespace runner {

std::optional<QSize> parseQaWindowSize(std::string_view text) {
    std::vector<double> numbers;
    size_t start = 0;
    // A start equal to the size is still valid: an empty text, or one ending in 'x', gives an
    // empty last piece.
    while (start <= text.size()) {
        size_t end = text.find('x', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            double value = 0;
            auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            // The number must fill its piece, so "720p" is dropped rather than read as 720.
            if (ec == std::errc() && ptr == piece.data() + piece.size()) numbers.push_back(value);
        }
        start = end + 1;
    }
    if (numbers.size() != 2) return std::nullopt;
    // A size the window could never take is no override.
    if (!(numbers[0] >= 1 && numbers[1] >= 1 && numbers[0] < 100000 && numbers[1] < 100000)) return std::nullopt;
    // Fractions are cut: "1280.9x720" gives 1280 by 720. The range check has already turned away
    // NaN and infinity, which from_chars accepts.
    return QSize(static_cast<int>(numbers[0]), static_cast<int>(numbers[1]));
}

void saveWindowFrame(const QWidget& window) {
    try {
        auto store = tessaro::KeyValueStore::shared();
        std::string frame = window.saveGeometry().toBase64().toStdString();
        if (store->getString(kFrameKey) != frame) store->setString(kFrameKey, frame);
    } catch (const std::exception& e) {
        tessaro::AppLog::write(std::string("window frame not saved: ") + e.what());
    }
}

bool restoreWindowFrame(QWidget& window) {
    auto frame = tessaro::KeyValueStore::shared()->getString(kFrameKey);
    if (!frame || frame->empty()) return false;
    return window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*frame)));
}

void centreWindow(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    QRect frame = window.frameGeometry();
    // Both frameGeometry and move count the window's decorations, so the outer frame is what ends
    // up centred.
    frame.moveCenter(area.center());
    window.move(frame.topLeft());
}

}  // namespace runner
