// The sheet that describes an empty project before it exists; it stores nothing but the
// user's saved size presets.
#pragma once

#include "features/projects/application/new_creation.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

namespace tessaro {

class NewCreationForm;

// What to create (name, size, rate, background, template…), or none when the sheet was dismissed.
QCoro::Task<std::optional<CreationSpec>> showNewCreationSheet(QWidget* context);

// The frame preview: the background (or a checkerboard) and the template's sketch.
class TemplatePreview : public QWidget {
public:
    explicit TemplatePreview(QWidget* parent = nullptr);
    void set(std::int64_t w, std::int64_t h, Argb background, bool transparent, std::string templateId);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::int64_t w_ = 1080, h_ = 1920;
    Argb bg_ = 0xFF000000;
    bool transparent_ = false;
    std::string template_ = "blank";
};

// Cells of `cell` points, light and dark grey, from the top-left; the owner clips.
struct CheckerPainter {
    double cell = 8;
    void paint(QPainter& p, const QRectF& area) const;
};
// The starting template's sketch in the ink.
void paintTemplateSketch(QPainter& p, const QRectF& area, const std::string& templateId, Argb ink);

}  // namespace tessaro
