// The shortcuts editor in its 720-wide sheet content, shown: a search keystroke
// (the editor updated, laid out and repainted through the event loop) and an
// assign (record a key, store it, update, lay out, repaint), each goal 16 ms,
// medians. Prints "shortcuts: <ms> ms", the worse.
// Run on one core: taskset -c 0 build/bin/shortcuts_editor_bench
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/theme/kv_scale.h"
#include "features/editor/presentation/shortcuts_editor.h"
#include "core/prefs/key_value_store.h"
#include "core/ui/settings_kit.h"
#include "toolkit/state/provider.h"

using namespace tessaro;

namespace {

double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("TESSARO_HOME", home.path().toUtf8());
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(std::filesystem::path(home.path().toStdString()) /
                                                             "prefs.json"));
    KvScale::set(KvScale::defaultFactor);
    tk::ProviderContainer c;
    const QSize size(KvScale::ipx(720), 670);
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);

    ShortcutsEditor editor(c, true);
    editor.setMaximumHeight(size.height());
    editor.resize(size);
    editor.show();
    settle();
    editor.render(&frame);

    // Every keystroke changes the rows shown: from the whole list to a few and back.
    std::vector<double> keys;
    const QString queries[] = {"z", "", "sel", "ctrl+", "space", "", "export", "layer"};
    for (int round = 0; round < 4; ++round) {
        for (const QString& q : queries) {
            const auto t0 = std::chrono::steady_clock::now();
            editor.searchField()->setText(q);
            settle();
            keys.push_back(ms(t0, std::chrono::steady_clock::now()));
        }
    }
    editor.searchField()->setText({});
    settle();

    std::vector<double> assigns;
    const Qt::Key letters[] = {Qt::Key_Q, Qt::Key_W, Qt::Key_R, Qt::Key_T, Qt::Key_Y, Qt::Key_U};
    for (int i = 0; i < 24; ++i) {
        editor.startRecording(EditorAction::marker, 0);
        settle();
        const auto t0 = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, letters[i % 6], Qt::ControlModifier | Qt::AltModifier);
        QApplication::sendEvent(editor.recorderFocus(), &press);
        settle();
        assigns.push_back(ms(t0, std::chrono::steady_clock::now()));
    }

    const double key = median(keys), assign = median(assigns);
    std::printf("%-24s %8.3f ms (goal 16 ms)%s\n", "search keystroke", key, key <= 16 ? "" : "  OVER");
    std::printf("%-24s %8.3f ms (goal 16 ms)%s\n", "assign", assign, assign <= 16 ? "" : "  OVER");
    const double worse = std::max(key, assign);
    std::printf("shortcuts: %.3f ms\n", worse);
    return worse <= 16 ? 0 : 1;
}
