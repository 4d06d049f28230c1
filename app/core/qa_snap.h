// Timed PNG snapshots of the whole window for automated runs, written to
// <application support>/snaps/<name>.png.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/app_dirs.h"

namespace tessaro {

class QaSnap {
public:
    // The widget that snapshots show (the root of the interface). Without one, or once it
    // is gone, captures do nothing.
    static void setRoot(QWidget* root);
    static QWidget* root();

    // One timer per pair, on the current scheduler; each captures its name when it fires.
    static void schedule(const std::vector<std::pair<std::int64_t, std::string>>& snaps,
                         const std::filesystem::path& supportDir = AppDirs::support());

    // Takes one snapshot now: the root rendered at its device pixel ratio, encoded as PNG and
    // written off the UI thread, then logged "qa snap <name>" (or "qa snap <name> failed: …").
    // A name that is empty, "." or "..", or holds a "/", is skipped. True when a file was written.
    static QCoro::Task<bool> capture(std::string name, std::filesystem::path supportDir = AppDirs::support());
};

}  // namespace tessaro
