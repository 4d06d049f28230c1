// The top of the desktop sidebar: the library tiles that open content panels
// and the row of project tools.
#pragma once

#include "features/editor/application/editor_chrome_sidebar.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class ChromeButton;
class StripTile;

struct LibraryStripProps {
    std::optional<std::string> selectedId;
    std::function<void(const std::string&)> onSelect;
    std::vector<StripItem> library;
    std::vector<StripItem> project;
};

class LibraryStrip : public QWidget {
    Q_OBJECT
public:
    explicit LibraryStrip(LibraryStripProps props, QWidget* parent = nullptr);
    void setProps(LibraryStripProps props);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    // Tile counts per row at the current width.
    std::vector<int> rows() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void build();
    void apply();
    void relayout();
    LibraryStripProps props_;
    std::vector<StripTile*> tiles_;
    std::vector<ChromeButton*> tools_;
    double headingY_ = 0;
};

}  // namespace tessaro
