// Small painted pieces shared by the export screens: a one-line text cut with an
// ellipsis and an icon drawn in a colour.
#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>

#include "core/theme/kv_text.h"

namespace tessaro {

class ExportTextLine : public QWidget {
    Q_OBJECT
public:
    // The style is read at each paint so theme changes follow.
    ExportTextLine(const QString& text, std::function<KvTextStyle()> style, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    std::function<KvTextStyle()> style_;
};

class ExportIconView : public QWidget {
    Q_OBJECT
public:
    // size in logical units; the colour is read at each paint.
    ExportIconView(const QIcon& icon, double size, std::function<QColor()> color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon icon_;
    double size_;
    std::function<QColor()> color_;
};

// A wrapped text of at most `maxLines` lines in a style read at each paint.
class ExportTextBlock : public QWidget {
    Q_OBJECT
public:
    ExportTextBlock(const QString& text, std::function<KvTextStyle()> style, int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    std::function<KvTextStyle()> style_;
    int maxLines_;
};

}  // namespace tessaro
