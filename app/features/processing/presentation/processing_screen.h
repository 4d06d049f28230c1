// The full-window screen of a new project's automatic edit: the four steps and the
// overall bar on a frosted card over a slowly zooming still of the footage. No
// controls while it runs; the whole program is drawn dark while it exists.
#pragma once

#include "features/captions/data/transcription_service.h"
#include "features/processing/application/processing_run.h"
#include "toolkit/async/scheduler.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace tk {
class ProviderContainer;
class Router;
}  // namespace tk

namespace tessaro {

class KvAmbient;
class KvButton;
class Glass;
class ProcessingBar;
class ProcessingStepRow;
class SlowMoPreview;

class ProcessingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarMs = 380;
    static constexpr int kCircleMs = 220;
    static constexpr int kSpinnerMs = 900;
    static constexpr int kSlowMoMs = 14000;

    // Starts the run at once.
    ProcessingScreen(std::string projectId, ProcessingDeps deps, QWidget* parent = nullptr);
    ~ProcessingScreen() override;

    // The application's wiring: repository, engine, loudness cache, projects, running-task
    // indicator and the router (its replace; "/" from the open-failed page). `transcription` is
    // the service the settings chose, which the program's root reads for the page.
    static std::unique_ptr<QWidget> create(tk::ProviderContainer& container, tk::Router& router,
                                           const std::string& projectId, TranscriptionServicePtr transcription);

    const ProcessingRun& run() const { return *run_; }
    ProcessingRun& run() { return *run_; }
    // The bar's drawn share (it moves toward the overall progress).
    double shownProgress() const;
    bool showsPreview() const;
    // What the back button of the open-failed page does.
    void setOnBack(std::function<void()> onBack) { onBack_ = std::move(onBack); }

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void refresh();
    void relayout();
    void retext();
    void setThumbnail(const std::optional<std::string>& path);

    std::unique_ptr<ProcessingRun> run_;
    std::function<void()> onBack_;
    KvAmbient* ambient_;
    QWidget* column_;
    SlowMoPreview* preview_;
    Glass* card_;
    QWidget* title_;
    ProcessingBar* bar_;
    ProcessingStepRow* rows_[4];
    QWidget* errorText_;
    KvButton* retry_;
    QWidget* failedBox_;
    QWidget* failedText_;
    KvButton* back_;
    QString thumbPath_;
    tk::ScopedTask ticker_;
};

}  // namespace tessaro
