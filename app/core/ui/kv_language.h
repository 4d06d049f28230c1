#pragma once
// Texts that follow the interface language in place. A language change reaches the window as
// one QEvent::LanguageChange, which every widget hands on to all of its children (widgets and
// plain objects alike); a small hook object below a widget hears it there and sets the texts
// again, so a widget needs no changeEvent of its own for the texts it was built with.
//
//   kvBindText(title, &QLabel::setText, [] { return L10n::of().shortcutsTitle(); });
//   kvBindText(field, &QLineEdit::setPlaceholderText, [] { return L10n::of().edStyleName(); });
//   kvBindText(button, &QWidget::setToolTip, kvText(&L10n::edCut));
#include <QEvent>
#include <QObject>
#include <QString>
#include <functional>
#include <type_traits>
#include <utility>

#include "l10n/l10n.h"

namespace tessaro {

namespace kv_language_impl {
// Lives below its owner and hears the language changes the owner passes on.
class LanguageHook final : public QObject {
public:
    LanguageHook(QObject* owner, std::function<void()> f) : QObject(owner), f_(std::move(f)) {}
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LanguageChange && f_) f_();
        return QObject::event(e);
    }

private:
    std::function<void()> f_;
};
}  // namespace kv_language_impl

// Runs `f` whenever a language change reaches `owner`; for texts that depend on a view's state.
inline void kvOnLanguageChange(QObject* owner, std::function<void()> f) {
    if (owner && f) new kv_language_impl::LanguageHook(owner, std::move(f));
}

// Sets `(target->*set)(read())` now and again after each language change reaching `target`.
template <class W, class B>
void kvBindText(W* target, void (B::*set)(const QString&), std::function<QString()> read) {
    static_assert(std::is_base_of_v<B, W> && std::is_base_of_v<QObject, W>);
    if (!target || !read) return;
    (target->*set)(read());
    kvOnLanguageChange(target, [target, set, read = std::move(read)] { (target->*set)(read()); });
}

// The text of a catalog key in the language of the moment: kvText(&L10n::edCut).
inline std::function<QString()> kvText(const QString& (L10n::*key)() const) {
    return [key] { return (L10n::of().*key)(); };
}

}  // namespace tessaro
