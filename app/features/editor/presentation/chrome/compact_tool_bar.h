// The compact layout's bottom bar: one button per tool panel, scrolling
// sideways. One painted row inside a scroll area.
#pragma once

#include "features/editor/application/editor_chrome_tools.h"

#include <QScrollArea>

#include <functional>
#include <optional>

namespace tessaro {

class CompactToolRow;

class CompactToolBar : public QScrollArea {
    Q_OBJECT
public:
    CompactToolBar(std::optional<EditorTool> active, std::function<void(EditorTool)> onSelect,
                   QWidget* parent = nullptr);
    void setActive(std::optional<EditorTool> active);
    // The button of a tool, in the row's coordinates.
    QRect rectOf(EditorTool tool) const;
    QWidget* row() const;

protected:
    void wheelEvent(QWheelEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    CompactToolRow* row_;
};

}  // namespace tessaro
