/*
 * Shows the project's captions as lines of tappable badges and words, and changes their languages
 * from a menu or from the service's detection. An editor change reaches refresh(), which groups
 * the captions and hands them to the view. The view measures and lays them out; painting, hit
 * testing and the accessibility items all read that one layout, kept in content coordinates and
 * shifted by the scroll offset. A tap yields an index, the menu pick turns it into a rule, and the
 * rule goes to the editor, whose change comes back through refresh(). Detection ends in the same
 * editor call.
 */
#include "features/ai/presentation/ai_languages_tab.h"

#include "core/ui/kv_press_proxy.h"
#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/kv_bottom_chooser.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "features/ai/application/ai_tabs_logic.h"
#include "features/account/data/tessaro_v2.h"
#include "features/editor/application/editor_controller.h"
#include "l10n/lang_labels.h"
#include "core/ui/lang_flag.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace tessaro {
namespace ai_languages_tab_impl {
namespace {

// Layout and painting both take their metrics from here: paintEvent insets the text by the same
// chipPadX that the layout was given, so the two must not be scaled apart.
LangLinesMetrics scaledMetrics() {
    LangLinesMetrics m;
    const double f = KvScale::factor();
    m.chipHeight *= f;
    m.chipPadX *= f;
    m.gap *= f;
    m.lineGap *= f;
    m.badgeMinWidth *= f;
    m.tagGap *= f;
    return m;
}

// measure() and paintEvent share the word and tag styles; a font changed in only one of them would
// leave chips too narrow or too wide for their text.
KvTextStyle wordStyle() { return KvText::caption().withColor(KvColors::text()); }
KvTextStyle tagStyle() { return KvText::caption().withSize(10).withColor(KvColors::textMuted()); }
KvTextStyle badgeStyle() { return KvText::mono().withSize(11).withColor(KvColors::text()); }


}  // namespace
}  // namespace ai_languages_tab_impl


// ---- the painted lines ----

LangLinesView::LangLinesView(QWidget* parent) : QWidget(parent) {
    setObjectName("ai-lang-lines");
    // The vertical policy is Fixed because relayout() sets the height from the content.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Badges and words as they read (a word with its language), all of them, scrolled into view
    // as the arrows reach them.
    kvMakeItems(this, {.items =
                           [this] {
                               std::vector<KvAccessItem> out;
                               for (const auto& it : layout_.items) {
                                   // Layout rectangles are in content coordinates; subtracting the
                                   // scroll offset gives the place inside the widget, which may
                                   // lie outside its visible part.
                                   const QRectF r = it.rect.translated(0, -scroll_);
                                   if (it.kind == LangLinesItem::Kind::badge) {
                                       out.push_back({.name = captionLineBadge(lines_[std::size_t(it.line)]), .rect = r,
                                                      .role = QAccessible::Button});
                                       continue;
                                   }
                                   const CaptionWord& w = *words_[std::size_t(it.word)];
                                   QString name = QString::fromStdString(w.text);
                                   if (w.lang) name = L10n::of().a11yNamed(name, QString::fromStdString(*w.lang));
                                   out.push_back({.name = name, .rect = r, .role = QAccessible::Button});
                               }
                               return out;
                           },
                       .activate =
                           [this](int i) {
                               if (i < 0 || i >= int(layout_.items.size())) return;
                               // The item and the callback are copied, so a callback that ends in
                               // setLines() cannot replace them while they are in use.
                               const LangLinesItem it = layout_.items[std::size_t(i)];
                               if (it.kind == LangLinesItem::Kind::badge) {
                                   if (auto fn = onBadge) fn(it.line);
                               } else if (auto fn = onWord) {
                                   fn(it.word);
                               }
                           },
                       .reveal =
                           [this](int i) {
                               const QRectF r = layout_.items[std::size_t(i)].rect;
                               // Scrolls by the least that shows the item: in a 240 pixel view at
                               // offset 0, an item from 300 to 330 moves the offset to 90.
                               if (r.top() < scroll_) scrollTo(r.top());
                               else if (r.bottom() > scroll_ + height()) scrollTo(r.bottom() - height());
                           }});
}

void LangLinesView::setLines(std::vector<CaptionLine> lines) {
    lines_ = std::move(lines);
    words_.clear();
    // Word indexes run on across the lines: after a first line of three words, the second line
    // starts at index 3. The layout's word numbers are used as indexes into this list.
    for (const auto& l : lines_) words_.insert(words_.end(), l.words().begin(), l.words().end());
    // The width has probably not changed, so the stored one is made invalid to get past the early
    // return in relayout().
    layoutWidth_ = -1;
    relayout();
    update();
}

CaptionWordPtr LangLinesView::wordAt(int index) const {
    return index >= 0 && index < static_cast<int>(words_.size()) ? words_[static_cast<std::size_t>(index)] : nullptr;
}

// Widths are cached per text, in one table for words and one for tags. paintEvent reads the word
// table again to find where a tag begins.
double LangLinesView::measure(const QString& text, bool small) {
    auto& cache = widths_[small ? 1 : 0];
    auto it = cache.constFind(text);
    if (it != cache.constEnd()) return *it;
    const QFontMetricsF fm((small ? ai_languages_tab_impl::tagStyle() : ai_languages_tab_impl::wordStyle()).font());
    const double w = fm.horizontalAdvance(text);
    cache.insert(text, w);
    return w;
}

void LangLinesView::relayout() {
    const double w = width();
    // The layout depends on the width alone once the lines and fonts are set, so a change of
    // height does no work here.
    if (w == layoutWidth_ && layoutWidth_ >= 0) return;
    // Stored before the height is set, because setFixedHeight can deliver a resize event that
    // comes back here; the same width then returns at once.
    layoutWidth_ = w;
    // The width is kept at 1 or more, so a view that has no size yet still gives the layout a
    // positive width.
    layout_ = layoutLangLines(lines_, std::max(1.0, w), [this](const QString& t, bool small) { return measure(t, small); },
                              ai_languages_tab_impl::scaledMetrics());
    // Rounded up so the last line is not cut: at scale 1 a content height of 100.2 gives 101, and
    // 500 gives the limit of 240.
    const int h = static_cast<int>(std::ceil(std::min(layout_.height, KvScale::px(maxHeight))));
    if (height() != h) setFixedHeight(h);
    // Clamps the old offset to the new content: if it shrinks from 500 to 300 in a 240 pixel view,
    // an offset of 260 becomes 60.
    scrollTo(scroll_);
}

QSize LangLinesView::sizeHint() const {
    return {KvScale::ipx(300), static_cast<int>(std::ceil(std::min(layout_.height, KvScale::px(maxHeight))))};
}

void LangLinesView::scrollTo(double offset) {
    // Content of 500 in a 240 pixel view allows offsets from 0 to 260. Content shorter than the
    // view allows only 0, since the inner max keeps the upper bound from going below the lower
    // one.
    const double top = std::clamp(offset, 0.0, std::max(0.0, layout_.height - height()));
    if (top == scroll_) return;
    scroll_ = top;
    update();
}

void LangLinesView::resizeEvent(QResizeEvent*) { relayout(); }

void LangLinesView::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Both caches hold widths of the old font, and the widget's width may be unchanged, so the
    // caches and the stored width must all be dropped before the new layout.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        widths_[0].clear();
        widths_[1].clear();
        layoutWidth_ = -1;
        relayout();
    }
}

void LangLinesView::wheelEvent(QWheelEvent* e) {
    // With nothing to scroll the event is ignored, which lets Qt pass it on to the parent, such as
    // a scrolling panel around the tab.
    if (layout_.height <= height()) {
        e->ignore();
        return;
    }
    // Exact pixel deltas are preferred where the device gives them. Otherwise a wheel notch of 120
    // counts as 48 logical pixels: a delta of -120 at scale 1 moves the offset down by 48.
    const double dy = !e->pixelDelta().isNull() ? e->pixelDelta().y() : e->angleDelta().y() / 120.0 * KvScale::px(48);
    scrollTo(scroll_ - dy);
    e->accept();
}

void LangLinesView::mousePressEvent(QMouseEvent* e) { pressAt_ = e->position(); }

void LangLinesView::mouseReleaseEvent(QMouseEvent* e) {
    if (!pressAt_) return;
    const QPointF at = e->position();
    // The distance is horizontal plus vertical movement: at scale 1, 4 right and 3 down is a tap,
    // 5 right and 4 down is not.
    const bool tap = (at - *pressAt_).manhattanLength() < KvScale::px(8);
    // Cleared whether or not it was a tap, so a later release without its own press does nothing.
    pressAt_.reset();
    if (!tap) return;
    // The layout knows nothing of scrolling, so the offset is added back to the point before the
    // hit test.
    const auto item = layout_.hit(at + QPointF(0, scroll_));
    if (!item) return;
    if (item->kind == LangLinesItem::Kind::badge) {
        if (onBadge) onBadge(item->line);
    } else if (onWord) {
        onWord(item->word);
    }
}

std::map<std::string, QRect> LangLinesView::keyedRects() const {
    std::map<std::string, QRect> out;
    // The range is half open: the item at `to` is not in view.
    const auto [from, to] = layout_.visible(scroll_, scroll_ + height());
    for (std::size_t i = from; i < to; ++i) {
        const auto& it = layout_.items[i];
        const std::string key = it.kind == LangLinesItem::Kind::badge ? "ai-lang-badge-" + std::to_string(it.line)
                                                                      : "ai-lang-word-" + std::to_string(it.word);
        // Aligned outward to whole pixels, so the integer rectangle covers the whole item.
        out[key] = it.rect.translated(0, -scroll_).toAlignedRect();
    }
    return out;
}

std::vector<KvPiece> LangLinesView::actingPieces() const { return kvPiecesOf(keyedRects()); }

void LangLinesView::paintEvent(QPaintEvent*) {
    KvTheme::DarkScope dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, -scroll_);
    const auto [from, to] = layout_.visible(scroll_, scroll_ + height());
    const double radius = KvScale::px(8);
    const KvTextStyle ws = ai_languages_tab_impl::wordStyle(), ts = ai_languages_tab_impl::tagStyle(), bs = ai_languages_tab_impl::badgeStyle();
    const QFont wordFont = ws.font(), tagFont = ts.font(), badgeFont = bs.font();
    const LangLinesMetrics m = ai_languages_tab_impl::scaledMetrics();
    for (std::size_t i = from; i < to; ++i) {
        const auto& it = layout_.items[i];
        // A one pixel pen is centred on its path; the half pixel inset keeps the border inside the
        // item's rectangle.
        const QRectF r = it.rect.adjusted(0.5, 0.5, -0.5, -0.5);
        if (it.kind == LangLinesItem::Kind::badge) {
            p.setPen(QPen(KvColors::strokeStrong(), 1));
            p.setBrush(KvColors::surfaceHigh());
            p.drawRoundedRect(r, radius, radius);
            p.setFont(badgeFont);
            p.setPen(bs.color);
            p.drawText(r, Qt::AlignCenter, captionLineBadge(lines_[static_cast<std::size_t>(it.line)]));
            continue;
        }
        const CaptionWord& word = *words_[static_cast<std::size_t>(it.word)];
        QColor c = langColor(word.lang);
        QColor fill = c, border = c;
        fill.setAlphaF(0.18);
        border.setAlphaF(0.7);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);
        const QString text = QString::fromStdString(word.text);
        const QRectF inner = r.adjusted(m.chipPadX, 0, -m.chipPadX, 0);
        p.setFont(wordFont);
        p.setPen(ws.color);
        // A text missing from the cache counts as filling the chip, which puts the tag's start at
        // or past the right edge, so the test below leaves the tag out.
        const double textW = widths_[0].value(text, inner.width());
        p.drawText(QRectF(inner.left(), inner.top(), std::min(textW, inner.width()), inner.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text);
        if (word.lang) {
            const double tagLeft = inner.left() + textW + m.tagGap;
            if (tagLeft < inner.right()) {
                p.setFont(tagFont);
                p.setPen(ts.color);
                p.drawText(QRectF(tagLeft, inner.top(), inner.right() - tagLeft, inner.height()),
                           Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(*word.lang));
            }
        }
    }
}

// ---- the language menu ----

KvBottomChooser* showLanguageMenu(QWidget* context, std::function<void(std::optional<std::string>)> onPick) {
    using Item = std::optional<std::string>;
    std::vector<Item> items(captionLangTags().begin(), captionLangTags().end());
    // An empty optional stands for automatic all the way from here to pickedLangRule, so it is an
    // entry of its own and not a cancelled menu.
    items.emplace_back(std::nullopt);
    const L10n& l10n = L10n::of();
    std::function<QString(const Item&)> label = [&l10n](const Item& t) {
        return t ? langShort(QString::fromStdString(*t)) : l10n.languageAuto();
    };
    std::function<QWidget*(const Item&, QWidget*)> leading = [](const Item& t, QWidget* parent) -> QWidget* {
        if (t) return new LangFlag(QString::fromStdString(*t), 24, parent);
        auto* icon = new QLabel(parent);
        const int side = KvScale::ipx(24);
        icon->setPixmap(kvIcon("auto_awesome").pixmap(side, side));
        icon->setFixedSize(side, side);
        return icon;
    };
    std::function<std::optional<QString>(const Item&)> subtitle = [](const Item& t) -> std::optional<QString> {
        // Only the two French tags get a subtitle with the full name; the other entries show the
        // short name alone.
        if (t && (*t == "fr" || *t == "fr-CA")) return langFull(QString::fromStdString(*t));
        return std::nullopt;
    };
    return showKvBottomChooser<Item>(context, l10n.languageForce(), std::move(items), label, leading, subtitle,
                                     [onPick = std::move(onPick)](const Item& t) {
                                         if (onPick) onPick(t);
                                     });
}

// ---- the tab ----

AiLanguagesTab::AiLanguagesTab(AiTabEnv env, QWidget* parent) : AiCtx(std::move(env), parent) {
    setObjectName("ai-tab-language");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(10));
    hint_ = aiHint({}, this);
    col->addWidget(hint_);
    detect_ = new KvButton({}, [this] { unawaited(detect()); }, KvButtonKind::primary, this);
    detect_->setObjectName("ai-lang-detect");
    detect_->setIcon(kvIcon("translate"));
    detect_->setExpand(true);
    col->addWidget(detect_);
    col->addWidget(status(this));
    noCaptions_ = aiHint({}, this);
    noCaptions_->setObjectName("ai-lang-none");
    col->addWidget(noCaptions_);
    view_ = new LangLinesView(this);
    col->addWidget(view_);
    col->addStretch(1);
    // The menu may still be open when the tab is destroyed, so its callback holds a guarded
    // pointer and a late pick is dropped.
    view_->onWord = [this](int index) {
        QPointer<AiLanguagesTab> self(this);
        showLanguageMenu(this, [self, index](std::optional<std::string> tag) {
            if (self) self->pickWord(index, std::move(tag));
        });
    };
    view_->onBadge = [this](int line) {
        QPointer<AiLanguagesTab> self(this);
        showLanguageMenu(this, [self, line](std::optional<std::string> tag) {
            if (self) self->pickLine(line, std::move(tag));
        });
    };
    // The labels and the button were created with empty texts; this fills them, as it does again
    // on a language change.
    retext();
    // Without a container the tab still builds, but it does not follow the editor.
    if (this->env().container) {
        sub_ = this->env().container->listen(editorProvider(this->env().projectId),
                                       [this](const EditorStatePtr&, const EditorStatePtr&) { refresh(); });
    }
    refresh();
}

AiLanguagesTab::~AiLanguagesTab() = default;

void AiLanguagesTab::retext() {
    const L10n& l10n = L10n::of();
    hint_->setText(l10n.languageHint());
    detect_->setLabel(l10n.languageDetect());
    noCaptions_->setText(l10n.languageNoCaptions());
}

void AiLanguagesTab::changeEvent(QEvent* e) {
    AiCtx::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) retext();
}

// Runs on each editor change that is reported, so it compares caption lists first; an edit
// elsewhere in the project does not rebuild the lines.
void AiLanguagesTab::refresh() {
    const ProjectPtr p = project();
    // With a project, the shown list must exist and match; without one, nothing must be shown.
    const bool same = p ? shownCaptions_ && shownCaptions_->isSameAs(p->captions()) : !shownCaptions_;
    // On the first call without a project `same` is already true; built_ makes that call go
    // through, so that the view is hidden and the notice shown.
    if (built_ && same) return;
    built_ = true;
    shownCaptions_ = p ? std::optional<CaptionWords>(p->captions()) : std::nullopt;
    std::vector<CaptionLine> lines;
    if (p) lines = groupCaptions(p->captions().list());
    const bool none = lines.empty();
    // The lines are moved away here, which is why `none` is worked out before.
    view_->setLines(std::move(lines));
    view_->setVisible(!none);
    noCaptions_->setVisible(none);
    detect_->setEnabled(!none && !runState().busy);
}

// Applies the condition of refresh() again when a run starts or ends, reading the lines the view
// holds.
void AiLanguagesTab::stateChanged() { detect_->setEnabled(!view_->lines().empty() && !runState().busy); }

// The chips are not touched here: the editor's change reaches the view through refresh(). An index
// past the words, or no editor, does nothing.
void AiLanguagesTab::pickWord(int wordIndex, std::optional<std::string> tag) {
    const CaptionWordPtr word = view_->wordAt(wordIndex);
    EditorController* c = ctl();
    if (!word || !c) return;
    c->setCaptionLangs(pickedLangRule({word}, std::move(tag)));
}

void AiLanguagesTab::pickLine(int line, std::optional<std::string> tag) {
    const auto& lines = view_->lines();
    EditorController* c = ctl();
    if (line < 0 || line >= static_cast<int>(lines.size()) || !c) return;
    // The whole line goes into one rule and one editor call instead of one call per word.
    c->setCaptionLangs(pickedLangRule(lines[static_cast<std::size_t>(line)].words(), std::move(tag)));
}

// The tab can be destroyed while the service is working, so the action takes copies of the
// container and project id, and a guarded pointer to the tab.
QCoro::Task<> AiLanguagesTab::detect() {
    QPointer<AiLanguagesTab> self(this);
    AiRunner& runner = this->runner();
    tk::ProviderContainer* container = env().container;
    const std::string projectId = env().projectId;
    auto alive = runner.alive();
    AiRunner::Action action = [self, &runner, alive, container, projectId]() -> QCoro::Task<> {
        QCoro::Task<bool> syncing = runner.ensureSynced();
        // Without a successful sync the service is not asked, and the captions stay as they are.
        if (!co_await std::move(syncing)) co_return;
        auto v2 = container->read(tessaroV2Provider);
        QCoro::Task<Json> asking = v2->detectLanguage(projectId);
        const Json reply = co_await std::move(asking);
        // The project is read after the reply, not before the request, so the rule is built on the
        // captions as they are now, including edits made during the wait.
        auto& ctl = container->notifier(editorProvider(projectId));
        const ProjectPtr p = ctl.project();
        if (!p) co_return;
        const auto spans = readLangSpans(reply);
        ctl.setCaptionLangs(detectedLangRule(p->captions().list(), spans));
        // The rule is applied even if the tab has closed; only the notice needs the tab and its
        // runner, so both are checked first.
        if (self && !alive.expired()) runner.setNotice(L10n::of().languageDetected());
    };
    QCoro::Task<> running = run(std::move(action));
    co_await std::move(running);
}

}  // namespace tessaro
