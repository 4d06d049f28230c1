// Small pieces the rail's tool panels share: a scrolling column, notes and links.
#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace tessaro {

// A vertically scrolling column of controls that fills the panel.
class ToolPanelColumn : public QScrollArea {
public:
    explicit ToolPanelColumn(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    // Adds a widget, or a stretch at the end.
    template <typename W>
    W* add(W* w) {
        column_->insertWidget(column_->count() - 1, w);
        return w;
    }

private:
    QVBoxLayout* column_ = nullptr;
};

// A muted caption-sized note that wraps.
QLabel* toolPanelNote(const QString& text, QWidget* parent = nullptr);
// An underlined text link.
QLabel* toolPanelLink(const QString& text, std::function<void()> onTap, QWidget* parent = nullptr);

}  // namespace tessaro
