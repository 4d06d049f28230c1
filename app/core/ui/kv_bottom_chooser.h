// A modal chooser over the whole window: a dimming barrier and a dark panel at the bottom
// centre that slides up, with a title and one pressable row per item. A tap on a row closes
// the chooser first and then hands the item over; a tap on the barrier (or Escape) closes it
// without a pick.
#pragma once

#include "core/ui/kv_overlay.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaro {

struct KvChooserRow {
    QString label;
    std::optional<QString> subtitle{};
    // Makes the row's leading element; none leaves the place empty.
    std::function<QWidget*(QWidget* parent)> leading{};
};

// A bottom sheet with its own dark panel: the sheet gives the barrier, the slide, the
// barrier tap and Escape.
class KvBottomChooser : public KvSheet {
    Q_OBJECT
public:
    static constexpr int openMs = 220;
    static constexpr double maxPanelWidth = 520;  // logical units
    static constexpr QRgb barrierColor = 0x88000000;

    KvBottomChooser(QWidget* window, const QString& title, std::vector<KvChooserRow> rows,
                    std::function<void(int index)> onPick);
    ~KvBottomChooser() override;

    QWidget* panel() const { return panel_; }
    // Row widgets in item order ("chooser-row-<index>").
    QWidget* rowAt(int index) const;
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // 0 when it starts coming in, 1 once it is in place.
    double progress() const { return KvSheet::progress(); }
    // Closes without a pick.
    void dismiss();
    // Closes, then calls the pick with this row.
    void choose(int index);

private:
    QWidget* panel_;
    std::vector<QWidget*> rows_;
    std::function<void(int)> onPick_;
};

// Opens the chooser over the window of `context`; nullptr without a window.
KvBottomChooser* showKvBottomChooserRows(QWidget* context, const QString& title, std::vector<KvChooserRow> rows,
                                         std::function<void(int index)> onPick);

// The typed form: labels, leading elements and subtitles come from the items.
template <typename T>
KvBottomChooser* showKvBottomChooser(QWidget* context, const QString& title, std::vector<T> items,
                                     const std::function<QString(const T&)>& label,
                                     const std::function<QWidget*(const T&, QWidget*)>& leading,
                                     const std::function<std::optional<QString>(const T&)>& subtitle,
                                     std::function<void(const T&)> onPick) {
    std::vector<KvChooserRow> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
        KvChooserRow row{label(item), subtitle ? subtitle(item) : std::nullopt, {}};
        if (leading) row.leading = [leading, item](QWidget* parent) { return leading(item, parent); };
        rows.push_back(std::move(row));
    }
    auto shared = std::make_shared<std::vector<T>>(std::move(items));
    return showKvBottomChooserRows(context, title, std::move(rows), [shared, onPick = std::move(onPick)](int i) {
        if (onPick && i >= 0 && i < static_cast<int>(shared->size())) onPick((*shared)[static_cast<std::size_t>(i)]);
    });
}

}  // namespace tessaro
