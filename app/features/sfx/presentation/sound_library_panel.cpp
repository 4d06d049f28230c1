#include "features/sfx/presentation/sound_library_panel.h"

#include "core/app_log.h"
#include "core/media_paths.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_retire.h"
#include "core/ui/panel_controls.h"
#include "core/ui/library_draggable.h"
#include "features/sfx/data/qt_sound_preview_player.h"
#include "features/sfx/data/sound_library_provider.h"
#include "l10n/l10n.h"
#include "toolkit/input/drag_session.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace sound_library_panel_impl {
namespace {

constexpr QRgb kPlayingDisc = 0xFFFFD60A;

QString q(const std::string& s) { return QString::fromStdString(s); }

// The small icon label in front of a type chip.
// Coloured by its chip's current look: chips keep their icons across selection changes.
class TypeIcon : public QWidget {
public:
    explicit TypeIcon(QString name) : name_(std::move(name)) {
        setFixedSize(KvScale::ipx(15), KvScale::ipx(15));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return {KvScale::ipx(15), KvScale::ipx(15)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        auto* chip = dynamic_cast<const KvChoiceChip*>(parentWidget());
        kvPaintIcon(p, kvIcon(name_), QRectF(rect()),
                    chip && chip->isSelected() ? KvColors::onFg() : KvColors::textMuted());
    }

private:
    QString name_;
};

class VerifiedIcon : public QWidget {
public:
    VerifiedIcon() {
        setFixedSize(KvScale::ipx(14), KvScale::ipx(14));
    }
    QSize sizeHint() const override { return {KvScale::ipx(14), KvScale::ipx(14)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        kvPaintIcon(p, kvIcon(QStringLiteral("verified")), QRectF(rect()), KvColors::textMuted());
    }
};

}  // namespace
}  // namespace sound_library_panel_impl

using namespace sound_library_panel_impl;

// ---------------------------------------------------------------- list

SoundListView::SoundListView(Callbacks cb, LibraryDropValidNotifier* dropValid, QWidget* parent)
    : QAbstractScrollArea(parent), cb_(std::move(cb)), dropValid_(dropValid) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::TabFocus);
    kvEnsureAccessibility();
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, true);
    tk::input::DragHandlers h;
    h.onStart = [this](const tk::input::PointerEvent& e) { beginDrag(e.globalPosition.toPoint()); };
    h.onUpdate = [this](const tk::input::PointerEvent& e) {
        auto* s = tk::input::DragSession::current();
        if (!s || !dragRow_) return;
        const QPoint global = e.globalPosition.toPoint();
        QWidget* win = s->window();
        if (win && !win->rect().contains(win->mapFromGlobal(global))) {
            // Out of the window: the system's drag carries it on.
            const QPixmap picture = s->ghost() ? s->ghost()->grab() : QPixmap();
            const LibSoundPtr sound = rows_[std::size_t(*dragRow_)];
            LibraryDrag drag = SoundDrag{sound, sound->title, sound->type, sound->durationMs};
            tk::input::handOffToSystemDrag(this, std::any(drag), picture);
            if (recognizer_) recognizer_->cancel();
            return;
        }
        s->moveTo(global);
    };
    h.onEnd = [this](const tk::input::PointerEvent& e, QPointF) { endDrag(e.globalPosition.toPoint()); };
    h.onCancel = [this] { endDrag(std::nullopt); };
    recognizer_ = std::make_unique<tk::input::DelayedDragRecognizer>(std::move(h));
}

SoundListView::~SoundListView() {
    if (dragRow_) {
        if (auto* s = tk::input::DragSession::current()) s->cancel();
        if (dropValid_) dropValid_->setState(std::nullopt);
    }
}

SoundRowGeometry SoundListView::geometry() const {
    return SoundRowGeometry{.width = KvScale::toLogical(viewport()->width())};
}

void SoundListView::relayout() {
    const auto g = geometry();
    const int content = int(std::ceil(KvScale::px(g.contentHeight(int(rows_.size())))));
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(KvScale::ipx(g.stride()));
}

void SoundListView::setRows(std::vector<LibSoundPtr> rows) {
    const bool same = rows.size() == rows_.size() && std::equal(rows.begin(), rows.end(), rows_.begin());
    rows_ = std::move(rows);
    if (!same) {
        // Measured texts are keyed by the sounds of the list shown.
        texts_.clear();
        verticalScrollBar()->setValue(0);
        setHover(-1);
    }
    relayout();
    viewport()->update();
}

void SoundListView::setLoading(bool loading) {
    loading_ = loading;
    if (loading_ && !spinner_.isActive()) {
        spinner_ = tk::Scheduler::current().periodic(tk::Millis(16), [this] {
            spin_ = std::fmod(spin_ + 6, 360);
            viewport()->update();
        });
    } else if (!loading_ && !adding_) {
        spinner_.cancel();
    }
    viewport()->update();
}

void SoundListView::setEmptyText(QString text) {
    emptyText_ = std::move(text);
    viewport()->update();
}

void SoundListView::setMarks(std::optional<std::string> playing, std::optional<std::string> adding) {
    playing_ = std::move(playing);
    adding_ = std::move(adding);
    // The add button's spinner turns while a sound is being added.
    if ((adding_ || loading_) && !spinner_.isActive()) {
        spinner_ = tk::Scheduler::current().periodic(tk::Millis(16), [this] {
            spin_ = std::fmod(spin_ + 6, 360);
            viewport()->update();
        });
    } else if (!adding_ && !loading_) {
        spinner_.cancel();
    }
    viewport()->update();
}

std::map<std::string, QRect> SoundListView::keyedRects() const {
    std::map<std::string, QRect> out;
    if (loading_) return out;
    const auto g = geometry();
    const double top = KvScale::toLogical(verticalScrollBar()->value());
    const auto [first, last] = g.visible(top, KvScale::toLogical(viewport()->height()), int(rows_.size()));
    auto toView = [top](const QRectF& r) {
        return QRectF(KvScale::px(r.x()), KvScale::px(r.y() - top), KvScale::px(r.width()), KvScale::px(r.height()))
            .toAlignedRect();
    };
    for (int i = first; i < last; ++i) {
        const std::string& id = rows_[std::size_t(i)]->id;
        out["snd-" + id] = toView(g.row(i));
        out["snd-play-" + id] = toView(g.play(i));
        out["snd-add-" + id] = toView(g.add(i));
    }
    return out;
}

SoundRowGeometry::Hit SoundListView::hitAt(QPointF pos) const {
    if (loading_) return {};
    const QPointF c(KvScale::toLogical(pos.x()), KvScale::toLogical(pos.y() + verticalScrollBar()->value()));
    return geometry().hit(c, int(rows_.size()));
}

void SoundListView::setHover(int index) {
    if (index == hover_) return;
    const int old = hover_;
    hover_ = index;
    viewport()->update();
    if (old >= 0 && old < int(rows_.size()) && cb_.hover) cb_.hover(rows_[std::size_t(old)], false);
    if (index >= 0 && index < int(rows_.size()) && cb_.hover) cb_.hover(rows_[std::size_t(index)], true);
}

const QImage& SoundListView::iconImage(const QString& name, const QColor& color, double logicalSize) {
    const qreal dpr = std::max<qreal>(1, devicePixelRatioF());
    const int px = int(std::ceil(KvScale::px(logicalSize) * dpr));
    const QString key = name + QChar(1) + QString::number(color.rgba(), 16) + QChar(1) + QString::number(px);
    auto it = icons_.find(key);
    if (it != icons_.end()) return *it;
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        kvIcon(name).paint(&ip, QRect(0, 0, px, px));
        ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ip.fillRect(img.rect(), color);
    }
    img.setDevicePixelRatio(dpr);
    return *icons_.insert(key, img);
}

void SoundListView::paintRow(QPainter& p, int i, const SoundRowGeometry& g, double top) {
    const LibSound& s = *rows_[std::size_t(i)];
    const double k = KvScale::px(1);
    auto view = [&](const QRectF& r) {
        return QRectF(r.x() * k, (r.y() - top) * k, r.width() * k, r.height() * k);
    };
    const bool playing = playing_ == s.id;
    const bool adding = adding_ == s.id;
    p.save();
    if (dragRow_ == i) p.setOpacity(0.45);

    const QRectF box = view(g.row(i));
    QPainterPath boxPath;
    boxPath.addRoundedRect(box, 10 * k, 10 * k);
    QColor fill = playing ? KvColors::surfaceHigher() : (hover_ == i ? KvColors::surfaceHigh() : KvColors::surface());
    p.fillPath(boxPath, fill);
    if (playing) {
        p.setPen(QPen(KvColors::strokeStrong(), 1.2 * k));
        p.drawPath(boxPath.translated(0, 0));
    }

    // Preview button.
    const QRectF play = view(g.play(i));
    const bool pressPlay = pressed_.index == i && pressed_.part == SoundRowGeometry::Part::play;
    p.setPen(Qt::NoPen);
    p.setBrush(playing ? QColor::fromRgba(kPlayingDisc) : KvColors::surfaceHigher());
    const QRectF playDisc = pressPlay ? play.adjusted(play.width() * 0.03, play.height() * 0.03, -play.width() * 0.03,
                                                     -play.height() * 0.03)
                                      : play;
    p.drawEllipse(playDisc);
    {
        const double ic = 20;
        const QRectF r(play.center().x() - ic * k / 2, play.center().y() - ic * k / 2, ic * k, ic * k);
        p.drawImage(r.topLeft(), iconImage(playing ? QStringLiteral("stop") : QStringLiteral("play_arrow"),
                                           playing ? QColor(Qt::black) : KvColors::text(), ic));
    }

    // Add button.
    const QRectF add = view(g.add(i));
    const bool pressAdd = pressed_.index == i && pressed_.part == SoundRowGeometry::Part::add;
    p.setBrush(KvColors::surfaceHigher());
    p.drawEllipse(pressAdd ? add.adjusted(1 * k, 1 * k, -1 * k, -1 * k) : add);
    if (adding) {
        p.setPen(QPen(KvColors::text(), 2 * k, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const double r = 7 * k;
        p.drawArc(QRectF(add.center().x() - r, add.center().y() - r, 2 * r, 2 * r), int(-spin_ * 16), 270 * 16);
        p.setPen(Qt::NoPen);
    } else {
        const double ic = 20;
        const QRectF r(add.center().x() - ic * k / 2, add.center().y() - ic * k / 2, ic * k, ic * k);
        p.drawImage(r.topLeft(), iconImage(QStringLiteral("add"), KvColors::text(), ic));
    }

    // Title, length, loop mark and peaks.
    const QRectF text = view(g.text(i));
    const RowText& t = rowText(s, text.width());
    p.setFont(fonts_.title);
    p.setPen(KvColors::text());
    p.drawText(QRectF(text.left(), text.top(), text.width(), text.height() * 0.55),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t.title);
    const QRectF line(text.left(), text.top() + text.height() * 0.58, text.width(), text.height() * 0.42);
    p.setFont(fonts_.length);
    p.setPen(KvColors::textMuted());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t.length);
    double x = line.left() + t.lengthWidth + 6 * k;
    if (s.loop) {
        const double ic = 12;
        p.drawImage(QPointF(x, line.center().y() - ic * k / 2), iconImage(QStringLiteral("repeat"), KvColors::textMuted(), ic));
        x += (ic + 6) * k;
    }
    if (!s.peaks.empty() && line.right() - x > 4 * k) {
        const QRectF strip(x, line.center().y() - 7 * k, line.right() - x, 14 * k);
        QColor c = playing ? QColor::fromRgba(kPlayingDisc) : KvColors::textMuted();
        c.setAlphaF(c.alphaF() * 0.7);
        p.setPen(QPen(c, 1.6 * k, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.translate(strip.topLeft());
        const auto lines = peakLines(s.peaks, strip.size());
        p.drawLines(lines.data(), int(lines.size()));
        p.restore();
    }
    p.restore();
}

const SoundListView::RowText& SoundListView::rowText(const LibSound& s, double width) {
    const int w = int(std::lround(width));
    auto it = texts_.find(&s);
    if (it != texts_.end() && it->width == w) return *it;
    RowText t;
    t.width = w;
    t.title = QFontMetricsF(fonts_.title).elidedText(q(s.title), Qt::ElideRight, width);
    t.length = q(mmss(s.durationMs));
    t.lengthWidth = QFontMetricsF(fonts_.length).horizontalAdvance(t.length);
    return *texts_.insert(&s, t);
}

void SoundListView::prepareFonts() {
    const double scale = KvScale::fontPx(1);
    if (fonts_.scale == scale) return;
    fonts_.scale = scale;
    fonts_.title = KvText::label().withSize(13).withWeight(600).font();
    fonts_.length = KvText::mono().font();
    texts_.clear();
    icons_.clear();
    // Drawn now, so the first click on a row does not wait for the icon set.
    iconImage(QStringLiteral("play_arrow"), KvColors::text(), 20);
    iconImage(QStringLiteral("stop"), QColor(Qt::black), 20);
    iconImage(QStringLiteral("add"), KvColors::text(), 20);
    iconImage(QStringLiteral("repeat"), KvColors::textMuted(), 12);
}

void SoundListView::paintVisible(QPainter& p) {
    prepareFonts();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF view = viewport()->rect();
    const double k = KvScale::px(1);
    if (loading_) {
        p.setPen(QPen(KvColors::textMuted(), 2.5 * k, Qt::SolidLine, Qt::RoundCap));
        const double r = 12 * k;
        p.drawArc(QRectF(view.center().x() - r, view.center().y() - r, 2 * r, 2 * r), int(-spin_ * 16), 270 * 16);
        return;
    }
    if (rows_.empty()) {
        p.setPen(KvColors::textMuted());
        p.setFont(KvText::bodyMuted().withSize(13).font());
        p.drawText(view.adjusted(16 * k, 0, -16 * k, 0), Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
        return;
    }
    const auto g = geometry();
    const double top = KvScale::toLogical(verticalScrollBar()->value());
    const auto [first, last] = g.visible(top, KvScale::toLogical(view.height()), int(rows_.size()));
    for (int i = first; i < last; ++i) paintRow(p, i, g, top);
    if (ringShown_ && hasFocus() && current_ >= 0 && current_ / 2 < int(rows_.size())) {
        const int row = current_ / 2;
        const QRectF r = current_ % 2 == 0 ? g.play(row) : g.add(row);
        const QRectF at(KvScale::px(r.x()), KvScale::px(r.y() - top), KvScale::px(r.width()), KvScale::px(r.height()));
        kvPaintFocusRing(p, at.adjusted(-3 * k, -3 * k, 3 * k, 3 * k), at.height() / 2 + 3 * k);
    }
}

void SoundListView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    paintVisible(p);
}

void SoundListView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void SoundListView::scrollContentsBy(int, int) {
    // Scrolling moves rows under a resting pointer.
    if (viewport()->underMouse()) {
        const auto h = hitAt(viewport()->mapFromGlobal(QCursor::pos()));
        setHover(h.index);
    }
    viewport()->update();
}

bool SoundListView::viewportEvent(QEvent* e) {
    // The drag recognizer sees every pointer event first.
    bool claimed = false;
    if (recognizer_ && !loading_) {
        const auto in = adapter_.adapt(e);
        const bool touchLike = dynamic_cast<QMouseEvent*>(e) == nullptr;
        for (const auto& pe : in.pointers) {
            if (pe.phase == tk::input::PointerPhase::down) {
                const auto h = hitAt(pe.position);
                if (h.index < 0) continue;
            }
            if (recognizer_->handle(pe) && recognizer_->dragging()) claimed = true;
            // Touch and stylus come without mouse events here: their taps are read from the
            // pointer itself.
            if (!touchLike) continue;
            if (pe.phase == tk::input::PointerPhase::down) {
                pressed_ = hitAt(pe.position);
            } else if (pe.phase == tk::input::PointerPhase::up) {
                const auto was = std::exchange(pressed_, {});
                if (!dragRow_ && was.index >= 0 && hitAt(pe.position) == was) activate(was);
            } else if (pe.phase == tk::input::PointerPhase::cancel) {
                pressed_ = {};
            }
        }
    }
    if (e->type() == QEvent::TouchBegin) {
        e->accept();
        return true;
    }
    if (claimed || (dragRow_ && (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::TouchEnd))) {
        pressed_ = {};
        e->accept();
        return true;
    }
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            pressed_ = hitAt(me->position());
            viewport()->update();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        const auto was = pressed_;
        pressed_ = {};
        viewport()->update();
        if (me->button() != Qt::LeftButton || was.index < 0) return true;
        if (hitAt(me->position()) == was) activate(was);
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        const auto h = hitAt(me->position());
        setHover(h.index);
        viewport()->setCursor(h.part == SoundRowGeometry::Part::play || h.part == SoundRowGeometry::Part::add
                                  ? Qt::PointingHandCursor
                                  : Qt::ArrowCursor);
        return true;
    }
    case QEvent::Leave:
        setHover(-1);
        return true;
    case QEvent::ToolTip: {
        auto* he = static_cast<QHelpEvent*>(e);
        const auto h = hitAt(he->pos());
        QString tip;
        if (h.part == SoundRowGeometry::Part::add) tip = L10n::of().sndAdd();
        if (h.part == SoundRowGeometry::Part::play) {
            tip = playing_ == rows_[std::size_t(h.index)]->id ? L10n::of().sndStop() : L10n::of().sndPreview();
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(he->globalPos(), tip, viewport());
        }
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

std::vector<KvAccessItem> SoundListView::accessItems() const {
    std::vector<KvAccessItem> out;
    if (loading_) return out;
    const auto g = geometry();
    const double top = KvScale::toLogical(verticalScrollBar()->value());
    const QPointF at = QPointF(viewport()->pos());
    auto toView = [top, at](const QRectF& r) {
        return QRectF(KvScale::px(r.x()), KvScale::px(r.y() - top), KvScale::px(r.width()), KvScale::px(r.height()))
            .translated(at);
    };
    const L10n& l = L10n::of();
    for (int i = 0; i < int(rows_.size()); ++i) {
        const LibSound& s = *rows_[std::size_t(i)];
        const QString title = QString::fromStdString(s.title);
        out.push_back(KvAccessItem{.name = l.a11yNamed(l.sndPreview(), title), .rect = toView(g.play(i)),
                                   .role = QAccessible::Button,
                                   .checked = playing_ == s.id});
        out.push_back(KvAccessItem{.name = l.a11yNamed(l.libPreviewAdd(), title + ", " + QString::fromStdString(mmss(s.durationMs))),
                                   .rect = toView(g.add(i)),
                                   .role = QAccessible::Button,
                                   .disabled = adding_ == s.id});
    }
    return out;
}

void SoundListView::accessActivateItem(int index) {
    if (index < 0 || index / 2 >= int(rows_.size())) return;
    activate(SoundRowGeometry::Hit{index / 2, index % 2 == 0 ? SoundRowGeometry::Part::play : SoundRowGeometry::Part::add});
}

void SoundListView::keyPressEvent(QKeyEvent* e) {
    if (!claimsKey(*e)) return QAbstractScrollArea::keyPressEvent(e);
    e->accept();
    const auto items = accessItems();
    if (items.empty()) return;
    if (kvIsActivateKey(*e)) {
        if (!e->isAutoRepeat()) accessActivateItem(std::clamp(current_, 0, int(items.size()) - 1));
        return;
    }
    std::vector<QRectF> rects;
    for (const auto& it : items) rects.push_back(it.rect);
    const int next = kvStepItem(rects, current_, e->key());
    if (next < 0) return;
    current_ = next;
    ringShown_ = true;
    // Keep the row in view.
    const auto g = geometry();
    const QRectF row = g.row(next / 2);
    const int y0 = KvScale::ipx(row.top()), y1 = KvScale::ipx(row.bottom());
    auto* bar = verticalScrollBar();
    if (y0 < bar->value()) bar->setValue(y0);
    else if (y1 > bar->value() + viewport()->height()) bar->setValue(y1 - viewport()->height());
    viewport()->update();
    kvAnnounceItemFocus(this, current_);
}

void SoundListView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    ringShown_ = kvFocusShown(e->reason());
    if (current_ < 0 || current_ / 2 >= int(rows_.size())) current_ = rows_.empty() ? -1 : 0;
    viewport()->update();
    kvAnnounceItemFocus(this, current_);
}

void SoundListView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void SoundListView::activate(SoundRowGeometry::Hit hit) {
    if (hit.index < 0 || hit.index >= int(rows_.size())) return;
    const LibSoundPtr sound = rows_[std::size_t(hit.index)];
    if (hit.part == SoundRowGeometry::Part::play && cb_.preview) cb_.preview(sound);
    if (hit.part == SoundRowGeometry::Part::add && adding_ != sound->id && cb_.add) cb_.add(sound);
    viewport()->update();
}

std::optional<QPixmap> SoundListView::dragPreviewOf(const LibSound& sound) {
    if (sound.peaks.empty()) return std::nullopt;
    const double k = KvScale::px(1);
    QPixmap pm(QSize(int(std::ceil(34 * k)), int(std::ceil(24 * k))));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor white(Qt::white);
    white.setAlphaF(0.7);
    p.setPen(QPen(white, 1.6 * k, Qt::SolidLine, Qt::RoundCap));
    p.translate(3 * k, 3 * k);
    const auto lines = peakLines(sound.peaks, QSizeF(28 * k, 18 * k));
    p.drawLines(lines.data(), int(lines.size()));
    return pm;
}

void SoundListView::beginDrag(QPoint global) {
    const QPoint local = viewport()->mapFromGlobal(global);
    auto h = hitAt(local);
    if (h.index < 0 && pressed_.index >= 0) h = pressed_;
    if (h.index < 0) {
        if (recognizer_) recognizer_->cancel();
        return;
    }
    pressed_ = {};
    dragRow_ = h.index;
    if (dropValid_) dropValid_->setState(std::nullopt);
    Haptics::medium();
    const LibSoundPtr sound = rows_[std::size_t(h.index)];
    LibraryDrag drag = SoundDrag{sound, sound->title, sound->type, sound->durationMs};
    const std::string label = libraryGhostLabel(drag);
    const QIcon icon = kvIcon(q(libraryGhostIcon(drag)));
    auto preview = dragPreviewOf(*sound);
    auto* valid = dropValid_;
    auto ghost = [label, icon, preview, valid](QWidget* window) -> QWidget* {
        return new LibraryDragGhost(label, icon, preview, valid, window);
    };
    auto& session = tk::input::DragSession::start(this, std::any(drag), std::move(ghost));
    session.moveTo(global);
    viewport()->update();
}

void SoundListView::endDrag(std::optional<QPoint> dropAt) {
    if (!dragRow_) return;
    dragRow_.reset();
    if (auto* s = tk::input::DragSession::current()) {
        if (dropAt) {
            s->drop(*dropAt);
        } else {
            s->cancel();
        }
    }
    if (dropValid_) dropValid_->setState(std::nullopt);
    viewport()->update();
}

// ---------------------------------------------------------------- panel

SoundLibraryPanel::Deps SoundLibraryPanel::Deps::overRepo(std::shared_ptr<SoundLibraryRepo> repo,
                                                          LibraryDropValidNotifier* dropValid) {
    Deps d;
    d.catalog = [repo](std::string lang) { return repo->catalog(std::move(lang)); };
    d.ensure = [repo](LibSoundPtr s) { return repo->ensure(std::move(s)); };
    d.sources.isLocal = [](const std::string& ref) { return SoundLibraryRepo::isLocal(ref); };
    d.sources.resolve = [](const std::string& ref) { return MediaPaths::resolve(ref); };
    d.sources.fileUrl = [repo](const std::string& id) { return repo->fileUrl(id); };
    d.players = QtSoundPreviewPlayer::factory();
    d.dropValid = dropValid;
    return d;
}

SoundLibraryPanel::SoundLibraryPanel(Deps deps, Options options, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), options_(std::move(options)) {
    setObjectName(QStringLiteral("sound-library-panel"));
    state_.setType(options_.type == "music" ? "music" : "sfx");

    auto sources = deps_.sources;
    previews_ = std::make_unique<SoundPreviewController>(
        deps_.players, [sources](const LibSound& s) { return previewSourceOf(s, sources); });
    previews_->onChanged = [this] { list_->setMarks(previews_->playing(), adds_->adding()); };
    auto onAdded = [this](const LibSound& s, const std::string& ref) {
        Haptics::medium();
        if (options_.onAdd) options_.onAdd(s, ref);
    };
    auto onFailed = [this](const std::string&) { toast(L10n::of().sndDownloadFailed()); };
    adds_ = std::make_unique<SoundAddGate>(deps_.ensure, std::move(onAdded), std::move(onFailed));
    adds_->onChanged = [this] { list_->setMarks(previews_->playing(), adds_->adding()); };

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(8));

    KvChoiceRow<std::string>::Options to;
    to.label = [](const std::string& t) { return t == "music" ? L10n::of().sndMusic() : L10n::of().sndEffects(); };
    to.onChanged = [this](const std::string& t) { setType(t); };
    to.leading = [](const std::string& t, bool) -> QWidget* {
        return new TypeIcon(t == "music" ? QStringLiteral("music_note") : QStringLiteral("equalizer"));
    };
    auto* typeRow = new KvChoiceRow<std::string>({"sfx", "music"}, state_.type, to, this);
    typeRow->setObjectName(QStringLiteral("snd-types"));
    typeRow_ = typeRow;
    col->addWidget(typeRow_);

    search_ = new KvSearchField(L10n::of().sndSearch(), [this](const QString& t) { setQuery(t); }, this);
    search_->setObjectName(QStringLiteral("snd-search"));
    col->addWidget(search_);

    categoryHost_ = new QWidget(this);
    auto* catLayout = new QVBoxLayout(categoryHost_);
    catLayout->setContentsMargins(0, 0, 0, 0);
    categoryHost_->hide();
    col->addWidget(categoryHost_);

    SoundListView::Callbacks cb;
    cb.preview = [this](const LibSoundPtr& s) { previews_->preview(s); };
    cb.hover = [this](const LibSoundPtr& s, bool entering) { previews_->hover(s, entering); };
    cb.add = [this](const LibSoundPtr& s) { adds_->add(s); };
    list_ = new SoundListView(std::move(cb), deps_.dropValid, this);
    list_->setObjectName(QStringLiteral("snd-list"));
    list_->setFixedHeight(KvScale::ipx(options_.listHeight));
    list_->setLoading(true);
    col->addWidget(list_);

    footer_ = new QLabel(this);
    footer_->setObjectName(QStringLiteral("snd-footer"));
    footer_->setWordWrap(true);
    footer_->setFont(KvText::caption().font());
    footer_->setStyleSheet(QStringLiteral("color: %1").arg(KvColors::textMuted().name(QColor::HexArgb)));
    col->addWidget(footer_);

    note_ = new QWidget(this);
    note_->setObjectName(QStringLiteral("snd-note"));
    auto* noteRow = new QHBoxLayout(note_);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(KvScale::ipx(6));
    noteRow->addWidget(new VerifiedIcon(), 0, Qt::AlignTop);
    noteText_ = new QLabel(note_);
    noteText_->setWordWrap(true);
    noteText_->setFont(KvText::caption().font());
    noteText_->setStyleSheet(QStringLiteral("color: %1").arg(KvColors::textMuted().name(QColor::HexArgb)));
    noteRow->addWidget(noteText_, 1);
    note_->hide();
    col->addWidget(note_);
    refresh();
}

SoundLibraryPanel::~SoundLibraryPanel() {
    *alive_ = false;
    if (toast_) toast_->deleteLater();
    // The controllers go before the list they report to.
    previews_->onChanged = nullptr;
    adds_->onChanged = nullptr;
    previews_.reset();
    adds_.reset();
}

std::map<std::string, QRect> SoundLibraryPanel::keyedRects() const {
    std::map<std::string, QRect> out;
    const QPoint origin = list_->viewport()->mapTo(this, QPoint(0, 0));
    for (auto& [k, r] : list_->keyedRects()) out[k] = r.translated(origin);
    return out;
}

void SoundLibraryPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    maybeLoad();
}

void SoundLibraryPanel::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        applyTexts();
        maybeLoad();
    }
}

void SoundLibraryPanel::maybeLoad() {
    const std::string lang = L10n::of().localeName.toStdString();
    if (lang == lang_) return;
    lang_ = lang;
    unawaited(load(lang));
}

QCoro::Task<> SoundLibraryPanel::load(std::string lang) {
    const auto alive = alive_;
    SoundCatalogPtr loaded;
    try {
        if (deps_.catalog) {
            auto loading = deps_.catalog(lang);
            loaded = co_await std::move(loading);
        }
    } catch (...) {
        AppLog::write("sound library: " + AppLog::describe(std::current_exception()));
    }
    if (!*alive) co_return;
    // A language chosen meanwhile loads its own catalogue.
    if (lang != lang_) co_return;
    catalog_ = loaded ? loaded : std::make_shared<const SoundCatalog>(SoundCatalog::offlineCatalog(lang));
    rebuildCategories();
    refresh();
}

void SoundLibraryPanel::setType(const std::string& type) {
    if (type == state_.type) return;
    state_.setType(type);
    static_cast<KvChoiceRow<std::string>*>(typeRow_)->setSelected(type);
    rebuildCategories();
    refresh();
}

void SoundLibraryPanel::setCategory(std::optional<std::string> category) {
    state_.category = std::move(category);
    if (categoryRow_) static_cast<KvChoiceRow<std::string>*>(categoryRow_)->setSelected(state_.category.value_or(""));
    refresh();
}

void SoundLibraryPanel::setQuery(const QString& query) {
    state_.query = query.toStdString();
    if (search_->text() != query) search_->setText(query);
    refresh();
}

void SoundLibraryPanel::rebuildCategories() {
    const auto shown = catalog_ ? state_.categoriesShown(*catalog_) : std::vector<LibCategory>{};
    if (shown == shownCategories_ && categoryRow_) {
        static_cast<KvChoiceRow<std::string>*>(categoryRow_)->setSelected(state_.category.value_or(""));
        return;
    }
    shownCategories_ = shown;
    if (categoryRow_) {
        kvRetire(categoryRow_);
        categoryRow_ = nullptr;
    }
    if (shown.empty()) {
        categoryHost_->hide();
        return;
    }
    std::vector<std::string> ids{""};
    std::map<std::string, std::string> names;
    for (const auto& c : shown) {
        ids.push_back(c.id);
        names[c.id] = c.name;
    }
    KvChoiceRow<std::string>::Options o;
    o.label = [names](const std::string& id) { return id.empty() ? L10n::of().sndAll() : q(names.at(id)); };
    o.onChanged = [this](const std::string& id) {
        setCategory(id.empty() ? std::nullopt : std::optional<std::string>(id));
    };
    auto* row = new KvChoiceRow<std::string>(ids, state_.category.value_or(""), o, categoryHost_);
    row->setObjectName(QStringLiteral("snd-categories"));
    categoryRow_ = row;
    categoryHost_->layout()->addWidget(row);
    categoryHost_->show();
}

void SoundLibraryPanel::refresh() {
    const L10n& l10n = L10n::of();
    if (!catalog_) {
        list_->setLoading(true);
        footer_->setText(l10n.sndHint());
        return;
    }
    list_->setLoading(false);
    list_->setRows(state_.rows(*catalog_));
    list_->setEmptyText(state_.emptyKind(*catalog_) == SoundBrowseState::Empty::offline ? l10n.sndOffline()
                                                                                       : l10n.sndEmpty());
    list_->setMarks(previews_->playing(), adds_->adding());
    footer_->setText(catalog_->offline ? l10n.sndOffline() : l10n.sndHint());
    if (catalog_->catalogNote && !catalog_->catalogNote->empty()) {
        noteText_->setText(q(*catalog_->catalogNote));
        note_->show();
    } else {
        note_->hide();
    }
}

void SoundLibraryPanel::applyTexts() {
    const L10n& l10n = L10n::of();
    search_->setPlaceholderText(l10n.sndSearch());
    static_cast<KvChoiceRow<std::string>*>(typeRow_)->setSelected(state_.type);
    if (categoryRow_) static_cast<KvChoiceRow<std::string>*>(categoryRow_)->setSelected(state_.category.value_or(""));
    refresh();
}

void SoundLibraryPanel::toast(const QString& message) {
    if (window() == this) return;
    // One message at a time: a newer one replaces the one still shown.
    if (toast_) delete toast_.data();
    toast_ = showKvToast(this, message);
    if (toast_) toast_->setObjectName(QStringLiteral("snd-toast"));
}

}  // namespace tessaro
