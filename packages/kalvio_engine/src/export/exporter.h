#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "export/pro_exporter.h"
#include "plugin/engine_operations.h"

namespace kalvio {

// The export front behind "export" and "exportCancel". Every spec goes to
// the reader/writer exporter on a thread of its own; one without an "output"
// map gets the highest-quality MPEG-4 settings and is always delivered. The
// finished file is moved from the cache into <Movies>/Tessaro, shown in the
// file manager, and its new path is the answer; with "saveToLibrary" false,
// or when the move fails, the file stays in the cache and that path is the
// answer. No copy of a delivered export stays behind in the cache.
class Exporter : public ExporterApi {
public:
    Exporter();
    ~Exporter() override;

    void start(const tk::EncodableMap& request, std::function<void(double)> progress,
               std::function<void(Outcome)> done) override;
    void cancel() override;

    // Moves `path` into <Movies>/Tessaro as "Tessaro yyyy-MM-dd HH.mm.ss.<ext>"
    // (" (2)", " (3)"… when the name is taken) and reveals it there. Returns
    // the new path, or nothing when it could not be moved (logged; the file
    // then stays where it was).
    static std::optional<std::string> deliverToMovies(const std::string& path);
    // The folder copies go to: XDG videos folder (Movies) + "/Tessaro".
    static std::string moviesFolder();

    // Shows a file in the file manager. The default asks the desktop's file
    // manager over D-Bus and does nothing without a session bus; tests
    // replace it. Called on the UI thread.
    static void setRevealHandler(std::function<void(const std::string&)> handler);

    // The process's export threads, for a quit that must not leave one running while the
    // program tears down. `cancelAll` asks every running export to stop (it then removes its
    // partial file and answers "cancelled"); `running` counts the threads not yet ended.
    static void cancelAll();
    static int running();
    // Cancels and waits up to `limit` for every export thread to end. False when some still
    // run: their partial files are removed here, and the caller must not run exit handlers
    // under them.
    static bool finishAll(std::chrono::milliseconds limit);

private:
    std::shared_ptr<ProExporter> pro_;
};

}  // namespace kalvio
