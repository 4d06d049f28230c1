// The card at the top of the window that announces the end of a generation, whatever screen is
// open: ready (open it in the editor) or failed (try again). It lies over the routed content and
// lets the pointer through while nothing is shown.
#pragma once

#include "features/ai/application/generation_banner_model.h"
#include "toolkit/async/subscription.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

#include <QWidget>

#include <memory>
#include <optional>

class QGraphicsOpacityEffect;

namespace tessaro {

class KvButton;
class KvTween;

class GenerationBanner : public QWidget {
    Q_OBJECT
public:
    // `host` is the widget the banner covers (its parent).
    GenerationBanner(tk::ProviderContainer& container, tk::Router& router, QWidget* host);
    ~GenerationBanner() override;
    GenerationBannerModel& model() { return *model_; }
    KvButton* button() const { return button_; }
    QString title() const { return title_; }
    QString body() const { return body_; }
    // The card's place in the host (Qt pixels), for tests.
    QRect cardRect() const;
    // Where the fade and the slide are (0 hidden, 1 in place).
    double opacity() const;
    double slide() const { return progress_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void follow();
    void place();
    tk::ProviderContainer& container_;
    std::unique_ptr<GenerationBannerModel> model_;
    class Card;
    Card* card_;
    KvButton* button_;
    QString title_, body_;
    void settle();
    QGraphicsOpacityEffect* opacity_;
    std::unique_ptr<KvTween> fade_;
    std::unique_ptr<KvTween> slide_;
    bool showing_ = false;
    double progress_ = 0;
    std::optional<QPoint> press_;
    tk::Subscription events_;
};

}  // namespace tessaro
