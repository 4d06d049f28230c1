// Exact sizes: a layer's width, height and position in output pixels and a
// clip's visible size in source pixels, with their ratio locks, and the
// small field controls they lay out with.
#pragma once

#include "core/ui/kv_pressable.h"
#include "features/editor/application/size_model.h"
#include "toolkit/async/subscription.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace tessaro {

class KvNumberField;

// A caption over a field.
class KvLabelled : public QWidget {
public:
    KvLabelled(const QString& label, QWidget* child, QWidget* parent = nullptr);
};

// Two fields side by side with a widget (or a 28-wide gap) between them.
class KvFieldPair : public QWidget {
public:
    KvFieldPair(QWidget* first, QWidget* second, QWidget* middle = nullptr, QWidget* parent = nullptr);
};

class KvLockButton : public KvPressable {
    Q_OBJECT
public:
    KvLockButton(bool locked, std::function<void()> onTap, QWidget* parent = nullptr);
    void setLocked(bool locked);
    bool isLocked() const { return locked_; }
    std::optional<bool> toggledState() const override { return locked_; }
    QSize sizeHint() const override;

private:
    bool locked_;
};

class SizeEditor : public QWidget {
public:
    SizeEditor(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent = nullptr);
    // Re-reads the project and the playhead; the owner calls it when the player notifies.
    void refresh();
    const std::optional<SizeModel>& model() const { return model_; }
    // Tests hold the shift key through this.
    void setShiftSource(SizeModel::ShiftFn fn) { shift_ = std::move(fn); refresh(); }

private:
    LayerPanelCtx ctx_;
    LayerPtr layer_;
    SizeModel::ShiftFn shift_ = shiftPressed;
    std::optional<SizeModel> model_;
    QLabel* readout_ = nullptr;
    KvNumberField *w_ = nullptr, *h_ = nullptr, *x_ = nullptr, *y_ = nullptr;
    KvLockButton* lock_ = nullptr;
    QWidget* resetRatio_ = nullptr;
    QWidget* body_ = nullptr;
    tk::Subscription sub_;
};

class ClipSizeEditor : public QWidget {
public:
    ClipSizeEditor(EditorController& controller, std::int64_t index, const Json& segmentExtra, int sourceWidth,
                   int sourceHeight, int rotation, QWidget* parent = nullptr);
    // The segment's new extra, in place.
    void setSegmentExtra(const Json& segmentExtra);
    const std::optional<ClipSizeModel>& model() const { return model_; }
    void setShiftSource(ClipSizeModel::ShiftFn fn) { shift_ = std::move(fn); setSegmentExtra(extra_); }

private:
    EditorController& ctl_;
    std::int64_t index_;
    int sw_, sh_, rot_;
    Json extra_;
    ClipSizeModel::ShiftFn shift_ = shiftPressed;
    std::optional<ClipSizeModel> model_;
    QLabel* source_ = nullptr;
    KvNumberField *w_ = nullptr, *h_ = nullptr;
    KvLockButton* lock_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace tessaro
