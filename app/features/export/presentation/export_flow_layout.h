// Items in rows that wrap at the available width, with fixed gaps (chips, button rows).
#pragma once

#include <QLayout>
#include <vector>

namespace tessaro {

class ExportFlowLayout : public QLayout {
public:
    // Gaps in logical units.
    explicit ExportFlowLayout(double hGap, double vGap, QWidget* parent = nullptr);
    ~ExportFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    double hGap_, vGap_;
    std::vector<QLayoutItem*> items_;
};

}  // namespace tessaro
