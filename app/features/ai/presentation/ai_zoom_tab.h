// The automatic zooms tab: zooms placed by the service on the key moments of a talking-head
// video, each an ordinary effect layer, and one-step removal of every such layer.
#pragma once

#include "features/ai/presentation/ai_ctx.h"
#include "toolkit/async/subscription.h"

#include <string>

class QLabel;
class QGraphicsOpacityEffect;

namespace tessaro {

class KvButton;
class KvSlider;
template <typename T>
class KvChoiceRow;

class AiZoomTab : public AiCtx {
    Q_OBJECT
public:
    AiZoomTab(AiTabEnv env, QWidget* parent = nullptr);
    ~AiZoomTab() override;

    const std::string& intensity() const { return intensity_; }
    double frequency() const { return frequency_; }
    void setIntensity(std::string value);
    void setFrequency(double value);
    bool talking() const { return talking_; }
    KvButton* goButton() const { return go_; }
    KvButton* removeButton() const { return remove_; }
    QWidget* controls() const { return controls_; }

    QCoro::Task<> addZooms();
    // Every automatic zoom layer removed in one step; usable while an action runs.
    void removeZooms();

protected:
    void stateChanged() override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    // Whether `p` shows as the project last shown (same captions, tracks and layers).
    bool shows(const ProjectPtr& p) const;
    void retext();
    std::string intensity_ = "medium";
    double frequency_ = 0.5;
    bool talking_ = false;
    QLabel* caption_;
    QWidget* controls_;
    KvChoiceRow<std::string>* chips_;
    KvSlider* slider_;
    KvButton* go_;
    KvButton* remove_;
    QGraphicsOpacityEffect* dim_;
    tk::Subscription sub_;
    // The project last shown: only its captions, subject tracks and layers matter here.
    ProjectPtr shown_;
};

}  // namespace tessaro
