/*
 * Copies the colour tokens into a Qt palette and installs it, with the body text font, on the
 * running application. The palette holds the colours as they were at the call, so a change of
 * brightness reaches it when applyKvTheme() runs again. A change of interface scale replaces the
 * font alone.
 */
#include "core/theme/kv_theme_data.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"

#include <QApplication>

namespace tessaro {

QPalette buildKvTheme() {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, KvColors::bg());
        p.setColor(group, QPalette::WindowText, KvColors::text());
        p.setColor(group, QPalette::Base, KvColors::bg());
        p.setColor(group, QPalette::AlternateBase, KvColors::surface());
        p.setColor(group, QPalette::Text, KvColors::text());
        p.setColor(group, QPalette::Button, KvColors::fg());
        p.setColor(group, QPalette::ButtonText, KvColors::onFg());
        p.setColor(group, QPalette::Highlight, KvColors::fg());
        p.setColor(group, QPalette::HighlightedText, KvColors::onFg());
        p.setColor(group, QPalette::BrightText, KvColors::danger());
        p.setColor(group, QPalette::PlaceholderText, KvColors::textFaint());
        p.setColor(group, QPalette::ToolTipBase, KvColors::fg());
        p.setColor(group, QPalette::ToolTipText, KvColors::onFg());
        p.setColor(group, QPalette::Link, KvColors::fg());
    }
    // These must follow the loop, which has just written the normal text colour into the Disabled
    // group as well.
    p.setColor(QPalette::Disabled, QPalette::Text, KvColors::textFaint());
    p.setColor(QPalette::Disabled, QPalette::WindowText, KvColors::textFaint());
    return p;
}

void applyKvTheme() {
    if (!qApp) return;
    QApplication::setPalette(buildKvTheme());
    QApplication::setFont(KvText::body().font());
    // The application font is a size in pixels, so it follows the interface scale.
    static const bool followsScale = [] {
        // The static initialiser runs once, so repeated calls to applyKvTheme() do not stack up
        // connections. The early return above leaves it untouched, and a later call with a live
        // application still connects.
        QObject::connect(&KvScale::instance(), &KvScale::changed, qApp,
                         [] { QApplication::setFont(KvText::body().font()); });
        return true;
    }();
    (void)followsScale;
}

}  // namespace tessaro
