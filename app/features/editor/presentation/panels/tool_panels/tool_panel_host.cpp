/*
 * Keeps at most one tool panel on show, matching the page's open tool, and swaps it when the tool
 * or the panel focus changes. Changes of the editor state, the build and the focus all lead to
 * refresh(), which compares a new key with the stored one and returns early when nothing relevant
 * moved. Otherwise it drops the old panel, asks the page for the next and lets enter() animate it.
 */
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"

#include "model/easing_curves.h"
#include "core/ui/kv_tween.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/panel_notifiers.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/editor/presentation/editor_panels.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

#include <memory>
#include <vector>

namespace tessaro {
namespace tool_panel_host_impl {
namespace {

// Ties subscriptions to a widget's lifetime: as a child QObject it is deleted with its owner, and
// the vector goes with it.
class FollowLink : public QObject {
public:
    explicit FollowLink(QObject* owner) : QObject(owner) {}
    std::vector<tk::Subscription> subs;
};

}  // namespace
}  // namespace tool_panel_host_impl

using namespace tool_panel_host_impl;

void followEditorPage(QWidget* owner, EditorScreen& page, std::function<void()> refresh, bool player) {
    auto* link = new FollowLink(owner);
    // Held weakly so that it does not prolong the flag's life; once the flag is gone or false, a
    // late notification is dropped before it reaches the page.
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    auto guarded = [alive, refresh = std::move(refresh)] {
        if (auto a = alive.lock(); a && *a) refresh();
    };
    link->subs.push_back(page.container().listen(
        editorProvider(page.projectId()), [guarded](const EditorStatePtr&, const EditorStatePtr&) { guarded(); }));
    link->subs.push_back(page.built().addListener(guarded));
    if (player) link->subs.push_back(page.playerHandle().listen(guarded));
    guarded();
}

ToolPanel::ToolPanel(EditorScreen& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName("tool-panel-host");
    setProperty("kvSettled", true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    // This already calls refresh() once, so the layout and the initial kvSettled must be set
    // first: refresh() adds to the layout and enter() may turn the property false.
    followEditorPage(this, page, [this] { refresh(); });
    auto* link = new FollowLink(this);
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    link->subs.push_back(editorPanelFocus().addListener([this, alive] {
        if (auto a = alive.lock(); a && *a) refresh();
    }));
}

QSize ToolPanel::sizeHint() const { return panel_ ? panel_->sizeHint() : QSize(0, 0); }

void ToolPanel::refresh() {
    const bool loaded = page_.controller().state() != nullptr;
    const std::optional<EditorTool> tool = page_.model().view().openTool;
    std::optional<std::pair<EditorTool, std::optional<std::string>>> key;
    if (loaded && tool) key = std::make_pair(*tool, editorPanelFocus().state());
    // Equal keys are enough only if the panel's presence agrees with the key.
    if (key == key_ && (panel_ != nullptr) == key.has_value()) return;
    key_ = key;
    if (panel_) {
        panel_->hide();
        // Deletion waits for the event loop, so a panel whose own handler led here is not
        // destroyed in the middle of that call.
        panel_->deleteLater();
        panel_ = nullptr;
    }
    if (!key) {
        updateGeometry();
        return;
    }
    panel_ = page_.panels().toolPanel(key->first, page_, this);
    if (!panel_)
        panel_ = slotPlaceholder("tool-" + QString::fromUtf8(editorToolName(key->first).data(),
                                                              int(editorToolName(key->first).size())),
                                 this);
    layout()->addWidget(panel_);
    panel_->show();
    updateGeometry();
    enter();
}

void ToolPanel::enter() {
    // A new panel fades in while rising from 4 % of its height below. The region says through
    // "kvSettled" (as the kit's sheets do) when the panel has come in.
    setProperty("kvSettled", KvTween::reduceMotion);
    if (KvTween::reduceMotion) return;
    auto* effect = new QGraphicsOpacityEffect(panel_);
    effect->setOpacity(0);
    panel_->setGraphicsEffect(effect);
    QPointer<QWidget> panel = panel_;
    entrance_ = std::make_unique<KvTween>(0, 180, [](double t) { return KvCurves::easeOut(t); }, [this, panel](double t) {
        // Set before the panel check, so the region still settles when its panel was closed during
        // the entrance.
        if (t >= 1) setProperty("kvSettled", true);
        if (!panel || panel != panel_) return;
        // With a height of 500 the offset is 20 pixels at t = 0, 10 at t = 0.5 and 0 at the end.
        panel->move(panel->x(), int(std::lround((1 - t) * 0.04 * panel->height())));
        if (t >= 1) {
            // Passing null also deletes the effect, which the panel owns.
            panel->setGraphicsEffect(nullptr);
        } else if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect())) {
            e->setOpacity(t);
        }
    });
    entrance_->animateTo(1);
}

}  // namespace tessaro
