#pragma once
// A horizontally scrolling row of choice chips, generic over the value type.
#include "core/ui/kv_pressable.h"

#include <QScrollArea>
#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QVariantAnimation;

namespace tessaro {

class KvChoiceChip : public KvPressable {
    Q_OBJECT
public:
    KvChoiceChip(const QString& label, QWidget* leading, QWidget* parent = nullptr);
    void setSelected(bool selected, bool animate = true);
    bool isSelected() const { return selected_; }
    QString label() const { return label_; }
    QSize sizeHint() const override;
    // One of a row's choices: announced as a radio button, checked when selected.
    QAccessible::Role accessRole() const override { return QAccessible::RadioButton; }
    std::optional<bool> toggledState() const override { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QString label_;
    QWidget* leading_;
    bool selected_ = false;
    double progress_ = 0;  // 0 unselected look, 1 selected look
    QVariantAnimation* anim_;
};

// The untyped part: chips by index.
class KvChoiceRowBase : public QScrollArea {
    Q_OBJECT
public:
    explicit KvChoiceRowBase(QWidget* parent = nullptr);
    int count() const { return static_cast<int>(chips_.size()); }
    KvChoiceChip* chip(int i) const { return chips_.at(static_cast<std::size_t>(i)); }
    QSize sizeHint() const override;

protected:
    // A mouse wheel scrolls the row sideways.
    void wheelEvent(QWheelEvent* e) override;
    // Rebuilds the chips. leading(i, selected) may answer nullptr.
    void rebuild(const std::vector<QString>& labels, int selected, const std::vector<std::optional<QString>>& tooltips,
                 const std::function<QWidget*(int, bool)>& leading, const std::function<void(int)>& onTap);

private:
    void applyMetrics();
    QWidget* strip_;
    QHBoxLayout* layout_;
    std::vector<KvChoiceChip*> chips_;
};

template <typename T>
class KvChoiceRow : public KvChoiceRowBase {
public:
    struct Options {
        std::function<QString(const T&)> label;
        std::function<void(const T&)> onChanged;
        std::function<QWidget*(const T&, bool)> leading{};            // optional
        std::function<std::optional<QString>(const T&)> tooltip{};    // optional
    };

    KvChoiceRow(std::vector<T> values, T selected, Options options, QWidget* parent = nullptr)
        : KvChoiceRowBase(parent), values_(std::move(values)), options_(std::move(options)) {
        setSelected(std::move(selected));
    }

    // The owner passes the new selection back in after the change action.
    void setSelected(T selected) {
        selected_ = std::move(selected);
        std::vector<QString> labels;
        std::vector<std::optional<QString>> tips;
        int sel = -1;
        for (std::size_t i = 0; i < values_.size(); ++i) {
            labels.push_back(options_.label ? options_.label(values_[i]) : QString());
            tips.push_back(options_.tooltip ? options_.tooltip(values_[i]) : std::nullopt);
            if (sel < 0 && values_[i] == selected_) sel = static_cast<int>(i);
        }
        std::function<QWidget*(int, bool)> leading;
        if (options_.leading) {
            leading = [this](int i, bool s) { return options_.leading(values_[static_cast<std::size_t>(i)], s); };
        }
        rebuild(labels, sel, tips, leading, [this](int i) {
            if (options_.onChanged) options_.onChanged(values_[static_cast<std::size_t>(i)]);
        });
    }
    const T& selected() const { return selected_; }

private:
    std::vector<T> values_;
    T selected_;
    Options options_;
};

}  // namespace tessaro
