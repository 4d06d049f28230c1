// Renders the inspector kit's pieces into <build>/gallery/kit_*.png in both
// themes at the default and a large interface scale, for review.
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "features/editor/presentation/panels/inspector_kit.h"
#include "core/ui/panel_kit.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/eyedropper.h"
#include "features/editor/presentation/panels/gradient_fill_editor.h"
#include "core/ui/color_picker.h"
#include "features/editor/application/panel_notifiers.h"
#include "support/gallery_shot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tessaro {
namespace {

// Builds small windows of inspector widgets and hands a grab of each to galleryMatches, once per
// pair of theme and scale. page() gives a window its background and an empty vertical layout, the
// test puts the pieces into that layout, and save() sizes, shows and grabs the result. Theme and
// scale are global settings that page() reads as it runs, so they are set before a window is
// filled and put back at the end. Widgets made with new become children of their window through
// its layout and go away with it.
QWidget* page(QWidget* window) {
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, KvColors::bg());
    window->setPalette(pal);
    auto* lay = new QVBoxLayout(window);
    const int m = KvScale::ipx(16);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(KvScale::ipx(10));
    return window;
}

// Fixes the width at 340 scaled pixels and lets the layout decide the height. The ASSERT leaves
// only this helper when a picture fails, so the test goes on to the next one.
void save(QWidget& w, const QString& name) {
    const int width = KvScale::ipx(340);
    const auto* lay = w.layout();
    // A layout whose content wraps has a height that depends on its width, so it is asked for the
    // height at exactly this width; the plain size hint serves the others.
    const int height = lay->hasHeightForWidth() ? lay->totalHeightForWidth(width) : lay->totalSizeHint().height();
    w.resize(width, height);
    w.show();
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    ASSERT_TRUE(tessaro_test::galleryMatches(w.grab().toImage(), dir + "/" + name));
}

TEST(KitGallery, RendersEveryPiece) {
    for (bool light : {false, true}) {
        for (double scale : {0.85, 1.105}) {
            // Both settings come before the first page() call, which takes its colour, margins and
            // spacing from them at once and does not follow later changes.
            KvTheme::setLight(light);
            KvScale::set(scale);
            // Three decimals keep the names of the two scales apart and equally long, as in
            // dark_0.850 and light_1.105.
            const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);

            QWidget kf;
            auto* row = new QHBoxLayout;
            // The cast holds because page() has just installed a QVBoxLayout, and it is needed
            // because addLayout is not part of the QLayout base class.
            static_cast<QVBoxLayout*>(page(&kf)->layout())->addLayout(row);
            row->addWidget(new KfDiamond({.state = KfState::off, .active = true, .onToggle = [] {}}));
            row->addWidget(new KfDiamond({.state = KfState::animated, .active = true, .onToggle = [] {}}));
            row->addWidget(new KfDiamond({.state = KfState::onKey, .active = true, .onToggle = [] {}}));
            row->addWidget(new KfDiamond({.state = KfState::onKey, .active = false}));
            row->addStretch(1);
            save(kf, "kit_keyframes_" + tag + ".png");

            QWidget curve;
            // The second number, 1.560, lies above the end value 1, so the picture shows a curve
            // that overshoots.
            page(&curve)->layout()->addWidget(new CurvePicker({.value = "bz:0.340,1.560,0.640,1.000"}));
            save(curve, "kit_curve_" + tag + ".png");

            QWidget grad;
            page(&grad);
            GradientSpec g = gradientPresets()[7].gradient;
            // The selection is a zero-based index, so 2 marks the third stop.
            grad.layout()->addWidget(new GradientBar({.gradient = g, .selected = 2}));
            auto angular = gradientPresets()[2].gradient.copyWith({.kind = "angular"});
            grad.layout()->addWidget(new GradientBar({.gradient = angular, .selected = 0}));
            save(grad, "kit_gradient_" + tag + ".png");

            QWidget fill;
            page(&fill);
            auto three = withStopAdded(gradientPresets()[2].gradient.copyWith({.kind = "angular"}), 0.25);
            fill.layout()->addWidget(new GradientFillEditor({.color = 0xFFFF0000, .gradient = three,
                                                             .angleKit = AngleKit{.state = KfState::animated, .active = true}}));
            save(fill, "kit_fill_" + tag + ".png");

            QWidget fields;
            page(&fields);
            fields.layout()->addWidget(new KvNumberField({.value = 45, .min = 0, .max = 360, .unit = "°",
                                                          .decimals = 0, .width = 58}));
            fields.layout()->addWidget(new KvNumberField({.value = 2.2, .min = 0, .max = 10, .unit = " s",
                                                          .decimals = 1}));
            // 62500 ms is 1 minute, 2 seconds and half a second, which at 30 fps is 15 frames:
            // 1:02.15.
            auto* tc = new KvTimecodeField({.value = 62500, .fps = 30, .min = 0, .max = 600000});
            fields.layout()->addWidget(tc);
            auto* bad = new KvTimecodeField({.value = 1000, .fps = 30, .min = 0, .max = 600000});
            // Frame 31 does not fit into a second of 30 frames, so submitting this text puts the
            // field into its error state for the picture.
            bad->setText("0.31");
            bad->submit();
            fields.layout()->addWidget(bad);
            save(fields, "kit_fields_" + tag + ".png");

            // The sampled colour lives in a shared notifier and takes a place in the picker's
            // swatch strip, so it is set before the picker is made and cleared again after the
            // picture.
            pickedColorNotifier().setState(0xFF7A3E9D);
            QWidget color;
            page(&color);
            auto* picker = new KvColorPicker({.value = 0xC00A84FF, .swatches = {0xFF112233, 0xFF0A84FF},
                                              .showAlpha = true,
                                              .onEyedropper = []() -> QCoro::Task<std::optional<Argb>> {
                                                  co_return std::nullopt;
                                              }});
            // Opened before save() asks for the height, so that the unfolded part fits into the
            // window.
            picker->toggleOpen();
            color.layout()->addWidget(picker);
            save(color, "kit_color_" + tag + ".png");
            resetPanelNotifiersForTests();

            QWidget panel;
            page(&panel);
            panel.layout()->addWidget(new KvTabs<bool>({false, true}, true, [](const bool&) {},
                                                       [](const bool& b) { return b ? QString("Gradient") : QString("Solid colour"); },
                                                       true));
            panel.layout()->addWidget(new KvTabs<int>({1, 2, 3, 4, 5, 6}, 5, [](const int&) {},
                                                      [](const int& i) { return QString("Tab number %1").arg(i); }));
            // Seven cells do not fill rows of two to six columns evenly, so the last row shows how
            // a partly filled one looks. With the same 72 and 8, gridLayout splits a width of 300
            // into 3 columns and 3 rows.
            auto* grid = new KvGrid(7, [](int i, double) {
                auto* cell = new QLabel(QString::number(i));
                cell->setMinimumHeight(KvScale::ipx(26));
                cell->setAlignment(Qt::AlignCenter);
                cell->setStyleSheet("background: #3a3a3c; color: white; border-radius: 6px;");
                return static_cast<QWidget*>(cell);
            }, 72, 8);
            panel.layout()->addWidget(new KvSection("Preset gradients", grid, new KvRemoveButton("Remove", [] {})));
            panel.layout()->addWidget(new KvSearchField("Search", [](const QString&) {}));
            // Delete gets a null callback, where the other two get an empty function, so the row
            // also shows an action without a handler.
            panel.layout()->addWidget(new KvActionRow({{"swap_horiz", "Reverse", [] {}}, {"bookmark", "Save this gradient", [] {}},
                                                       {"delete", "Delete", nullptr}}, false));
            panel.layout()->addWidget(new KvDangerRow({{"delete", "Delete layer", [] {}}}));
            save(panel, "kit_panel_" + tag + ".png");

            QWidget eye;
            page(&eye);
            EyedropperFrame still;
            still.image = QImage(160, 90, QImage::Format_RGBA8888);
            // The hue reaches at most 2 × 159 = 318 and the brightness 100 + 89 = 189, so both
            // stay within the ranges of fromHsv.
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 160; ++x) still.image.setPixelColor(x, y, QColor::fromHsv((x * 2) % 360, 200, 100 + y));
            // The frame carries its pixels a second time as plain bytes. Taking 160 × 4 = 640
            // bytes from each line gives 90 × 640 = 57600 in all, in red, green, blue, alpha
            // order.
            for (int y = 0; y < 90; ++y) {
                const auto* line = still.image.constScanLine(y);
                still.rgba.insert(still.rgba.end(), line, line + 160 * 4);
            }
            auto* sheet = new EyedropperSheet(std::move(still), KvScale::px(400), [](std::optional<Argb>) {});
            eye.layout()->addWidget(sheet);
            eye.resize(KvScale::ipx(340), 10);
            // Shown before at() is called, because the width of the frame area is only settled
            // once the layout has run. The height of 10 is just a start, as save() sizes the
            // window again.
            eye.show();
            sheet->at(QPointF(sheet->frameArea()->width() * 0.3, KvScale::px(40)));
            save(eye, "kit_eyedropper_" + tag + ".png");
        }
    }
    // Tests that run later in the same process would otherwise inherit the light theme and the
    // scale 1.105 from the last pass.
    KvTheme::setLight(false);
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
}  // namespace tessaro
