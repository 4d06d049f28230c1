// What a screen shows as text, read through its widget tree and through the kit's text probe,
// and the two faults a language can bring out: a text that does not fit its box (elided with no
// tooltip, wider than its label or button, or cut by a parent that does not scroll sideways),
// and a text still in English where the message tables have a translation.
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ui/kv_button.h"
#include "core/ui/kv_paint.h"
#include "l10n/l10n.h"
#include "l10n/l10n_data.h"
#include "l10n/settings_strings_data.h"

namespace tessaro_test {

struct ShownText {
    QPointer<QWidget> widget;
    QString text;   // as asked for
    QString shown;  // as drawn: shorter when elided
    QRectF where;   // where a painted text was drawn, in the widget's coordinates
};

// The widget's path of object names, for messages.
inline std::string widgetPath(const QWidget* w) {
    std::string out;
    for (const QObject* o = w; o; o = o->parent()) {
        const QString name = o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
        out = name.toStdString() + (out.empty() ? "" : "/" + out);
        if (out.size() > 400) break;
    }
    return out;
}

// Whether `w` is on screen inside `root`: visible, with a size, its rectangle meeting every
// ancestor's up to `root`.
inline bool shownIn(const QWidget* w, const QWidget* root) {
    if (!w->isVisibleTo(root) || w->width() <= 0 || w->height() <= 0) return false;
    QRect r = w->rect();
    const QWidget* c = w;
    while (c && c != root) {
        r.translate(c->pos());
        const QWidget* parent = c->parentWidget();
        if (!parent) break;
        r = r.intersected(parent->rect());
        if (r.isEmpty()) return false;
        c = parent;
    }
    return true;
}

// Collects the texts a screen shows: painted by the kit (heard while the window is drawn once)
// and held by labels, buttons and fields.
class ScreenTexts {
public:
    ScreenTexts() {
        tessaro::kvTextProbe() = [this](QPaintDevice* device, const QString& text, const QString& shown,
                                        const QRectF& where) {
            if (auto* w = dynamic_cast<QWidget*>(device)) painted_.push_back({w, text, shown, where});
        };
    }
    ~ScreenTexts() { tessaro::kvTextProbe() = nullptr; }
    ScreenTexts(const ScreenTexts&) = delete;
    ScreenTexts& operator=(const ScreenTexts&) = delete;

    std::vector<ShownText> collect(QWidget* root) {
        QApplication::processEvents();
        painted_.clear();
        (void)root->grab();
        std::vector<ShownText> out;
        for (const ShownText& t : painted_)
            if (t.widget && !t.text.trimmed().isEmpty() && shownIn(t.widget, root)) out.push_back(t);
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (!shownIn(w, root)) continue;
            if (auto* l = qobject_cast<QLabel*>(w)) {
                if (!l->text().isEmpty() && l->pixmap().isNull()) out.push_back({l, plainOf(l), plainOf(l), QRectF()});
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                if (!b->text().isEmpty()) out.push_back({b, b->text(), b->text(), QRectF()});
            } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
                if (!e->placeholderText().isEmpty() && e->text().isEmpty())
                    out.push_back({e, e->placeholderText(), e->placeholderText(), QRectF()});
            }
        }
        return out;
    }

    // Everything the window tells a person or assistive technology: the shown texts, and each
    // shown widget's window title, tooltip, field placeholder and accessible name (as its
    // accessible interface gives it, with the painted items it speaks for).
    std::vector<ShownText> collectAll(QWidget* root) {
        std::vector<ShownText> out = collect(root);
        auto add = [&](QWidget* w, const QString& text) {
            if (!text.trimmed().isEmpty()) out.push_back({w, text, text, QRectF()});
        };
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* w : widgets) {
            if (w != root && !shownIn(w, root)) continue;
            if (w->isWindow() || w->inherits("tessaro::KvOverlay")) add(w, w->windowTitle());
            add(w, w->toolTip());
            if (auto* e = qobject_cast<QLineEdit*>(w)) add(w, e->placeholderText());
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            if (!a) continue;
            add(w, a->text(QAccessible::Name));
            add(w, a->text(QAccessible::Description));
            const int n = a->childCount();
            for (int i = 0; i < n; ++i) {
                QAccessibleInterface* c = a->child(i);
                if (c && (!c->object() || c->object() == w)) add(w, c->text(QAccessible::Name));
            }
        }
        return out;
    }

private:
    static QString plainOf(const QLabel* l) {
        if (l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text())))
            return l->text();
        QTextDocument doc;
        doc.setHtml(l->text());
        return doc.toPlainText();
    }
    std::vector<ShownText> painted_;
};

// Whether a parent on the way up scrolls sideways (a tab strip, a chip row): past its edge is
// still reachable, by its scroll bar or, where it shows none, by the wheel (tried, then undone).
inline bool scrollsSideways(const QWidget* viewport) {
    auto* area = viewport->parentWidget() ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
    if (!area || area->viewport() != viewport) return false;
    if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) return true;
    QScrollBar* bar = area->horizontalScrollBar();
    if (bar->maximum() <= bar->minimum()) return false;
    const int before = bar->value();
    QWidget* port = area->viewport();
    const QPointF at = QRectF(port->rect()).center();
    for (const int step : {-120, 120}) {
        QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, step), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &wheel);
        if (bar->value() != before) {
            bar->setValue(before);
            return true;
        }
    }
    return false;
}

// The tooltip a hover at `at` (widget coordinates) shows, as the widget answers it.
inline QString hoverTip(QWidget* w, QPoint at) {
    QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

// Texts that do not fit, one line each.
inline std::vector<std::string> fitProblems(const std::vector<ShownText>& texts, const QWidget* root) {
    std::vector<std::string> out;
    std::set<const QWidget*> seenCut;
    auto where = [](const ShownText& t) { return widgetPath(t.widget) + " \"" + t.text.toStdString() + "\""; };
    for (const ShownText& t : texts) {
        QWidget* w = t.widget;
        if (!w) continue;
        // Elided by the kit: fine only with the whole text one hover away, from the widget's
        // tooltip or from a painted view's own tooltip at that place.
        if (t.shown != t.text) {
            bool tip = false;
            for (const QWidget* c = w; c && !tip; c = c->parentWidget()) tip = !c->toolTip().isEmpty();
            if (!tip && !t.where.isEmpty()) tip = hoverTip(w, t.where.center().toPoint()) == t.text;
            if (!tip) out.push_back("elided without a tooltip: " + where(t));
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QRect box = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
            const QFontMetrics fm(l->font());
            if (l->wordWrap()) {
                if (l->heightForWidth(l->width()) > l->height() + 2) out.push_back("wraps past its box: " + where(t));
            } else {
                int need = 0;
                for (const QString& line : t.text.split(u'\n')) need = std::max(need, fm.horizontalAdvance(line));
                if (need > box.width() + 1) out.push_back("wider than its label: " + where(t));
            }
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->sizeHint().width() > b->width() + 1) out.push_back("wider than its button: " + where(t));
        }
        // Cut on the right or left by a parent that does not scroll sideways.
        if (seenCut.count(w)) continue;
        QRect r = w->rect();
        for (const QWidget* c = w; c && c != root; c = c->parentWidget()) {
            r.translate(c->pos());
            const QWidget* parent = c->parentWidget();
            if (!parent || scrollsSideways(parent)) break;
            if (r.left() < -1 || r.right() > parent->width() + 1) {
                seenCut.insert(w);
                out.push_back("cut by " + widgetPath(parent) + ": " + where(t));
                break;
            }
        }
    }
    return out;
}

// The texts of the tables in `from` whose translation into `to` differs, less those that are
// also a text of `to` (a word can be one language's for one key and the other's for another).
inline std::set<QString> changedTexts(const QString& from, const QString& to) {
    const int fi = int(tessaro::supportedLanguages().indexOf(from));
    const int ti = int(tessaro::supportedLanguages().indexOf(to));
    std::set<QString> old, own;
    using tessaro::l10n_data::kEntries;
    using tessaro::l10n_data::kTexts;
    for (const auto& e : kEntries) {
        if (*e.signature) continue;  // templates are checked through their filled forms elsewhere
        const QString was = QString::fromUtf8(kTexts[fi][e.slot]);
        const QString now = QString::fromUtf8(kTexts[ti][e.slot]);
        own.insert(now);
        if (was != now) old.insert(was);
    }
    // The settings table keeps its languages as fr, en, nl, es, it.
    static const std::map<QString, int> settingsColumn{{"fr", 0}, {"en", 1}, {"nl", 2}, {"es", 3}, {"it", 4}};
    const int fc = settingsColumn.at(from), tc = settingsColumn.at(to);
    for (const auto& table : {tessaro::settings_strings_data::kMain, tessaro::settings_strings_data::kActions}) {
        for (const auto& row : table) {
            if (QString::fromUtf8(row.texts[1]).contains(u'{')) continue;
            const QString was = QString::fromUtf8(row.texts[fc]);
            const QString now = QString::fromUtf8(row.texts[tc]);
            own.insert(now);
            if (was != now) old.insert(was);
        }
    }
    for (const QString& t : own) old.erase(t);
    return old;
}

// A key cap shows a key's own name ("End", "Home"), which no table translates.
inline bool showsKeyName(const QWidget* w) { return w && w->objectName().startsWith(QLatin1String("kc-")); }

// The English texts of the tables whose translation into `lang` differs.
inline std::set<QString> untranslatedEnglish(const QString& lang) { return changedTexts("en", lang); }

// Texts still in the language `from` after a switch to `to`, where the tables translate them.
inline std::vector<std::string> leftoversOf(const std::vector<ShownText>& texts, const QString& from,
                                            const QString& to) {
    std::vector<std::string> out;
    if (from == to) return out;
    const std::set<QString> old = changedTexts(from, to);
    std::set<std::string> seen;
    for (const ShownText& t : texts) {
        if (!t.widget || showsKeyName(t.widget) || !old.count(t.text.trimmed())) continue;
        const std::string line = widgetPath(t.widget) + " \"" + t.text.toStdString() + "\"";
        if (seen.insert(line).second) out.push_back("still " + from.toStdString() + ": " + line);
    }
    return out;
}

// Texts shown in English although `lang` has its own.
inline std::vector<std::string> englishLeftovers(const std::vector<ShownText>& texts, const QString& lang) {
    std::vector<std::string> out;
    if (lang == u"en") return out;
    const std::set<QString> english = untranslatedEnglish(lang);
    std::set<std::string> seen;
    for (const ShownText& t : texts) {
        if (!t.widget || showsKeyName(t.widget) || !english.count(t.text.trimmed())) continue;
        const std::string line = widgetPath(t.widget) + " \"" + t.text.toStdString() + "\"";
        if (seen.insert(line).second) out.push_back("still English: " + line);
    }
    return out;
}

}  // namespace tessaro_test
