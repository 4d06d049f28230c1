// The pieces every settings section is assembled from: a column that keeps the section's
// subscriptions, and rows bound to one preference.
#pragma once

#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/prefs/prefs_controller.h"
#include "core/ui/settings_kit.h"
#include "l10n/settings_strings.h"
#include "toolkit/async/subscription.h"

namespace tessaro::settings_parts {

inline QString q(const std::string& s) { return QString::fromStdString(s); }

// A kit button labelled with the settings text of `key`, following the language.
inline KvButton* keyedButton(KvButton* b, const QString& key) {
    onLanguageChange(b, [b, key] { b->setLabel(st(key)); });
    return b;
}

// A column of groups that keeps its subscriptions alive as long as it is shown.
class SectionColumn : public QWidget {
public:
    SectionColumn() {
        setAttribute(Qt::WA_TranslucentBackground);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
    }
    void add(QWidget* w) { layout_->addWidget(w); }
    void keep(tk::Subscription s) { subs_.push_back(std::move(s)); }
    QVBoxLayout* column() const { return layout_; }

private:
    QVBoxLayout* layout_;
    std::vector<tk::Subscription> subs_;
};

template <typename T, typename V>
SChoice<V>* prefChoice(SectionColumn* col, tk::ProviderContainer& c, const Pref<T>& pref, const QString& titleKey,
                       std::optional<SLabel> sub, std::vector<V> options, std::function<QString(const V&)> labelOf) {
    auto* w = new SChoice<V>({.title = sk(titleKey),
                              .subtitle = std::move(sub),
                              .options = std::move(options),
                              .value = static_cast<V>(readPref(c, pref)),
                              .labelOf = std::move(labelOf),
                              .onChanged = [&c, pref](const V& v) {
                                  Haptics::tap();
                                  setPref(c, pref, static_cast<T>(v));
                              }});
    col->keep(watchPref<T>(c, pref, [w](const T& v) { w->setValue(static_cast<V>(v)); }));
    return w;
}

inline SSwitch* prefSwitch(SectionColumn* col, tk::ProviderContainer& c, const Pref<bool>& pref,
                           const QString& titleKey, std::optional<SLabel> sub = std::nullopt) {
    auto* w = new SSwitch(sk(titleKey), std::move(sub), readPref(c, pref), [&c, pref](bool v) { setPref(c, pref, v); });
    col->keep(watchPref<bool>(c, pref, [w](const bool& v) { w->setValue(v); }));
    return w;
}

// The program's web site, from TESSARO_WEB_URL read once; only an https address counts.
std::optional<QString> webBase();
// A row opening a page of the web site; without a site it says so and does nothing.
SRow* webRow(const SLabel& title, const char* icon, const QString& path, const QString& name);

}  // namespace tessaro::settings_parts
