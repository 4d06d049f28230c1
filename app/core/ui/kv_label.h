#pragma once
// A plain label in one of the kit's text styles (font and colour of the moment).
#include <QLabel>

#include "core/theme/kv_text.h"

namespace tessaro {

inline QLabel* kvStyledLabel(const QString& text, const KvTextStyle& style, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    label->setPalette(pal);
    return label;
}

}  // namespace tessaro
