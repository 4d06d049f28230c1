/*
 * Gives the AI tabs their common base, their status display and a few styled labels. A change in
 * the runner calls AiCtx::changed(), which refreshes the status boxes still alive and then lets
 * the tab update itself through stateChanged(). A box keeps no copy of the run state: refresh()
 * reads it from the runner again. Its retry and details controls call the runner, not the tab,
 * which is why a box also works with a runner that belongs to something else.
 */
#include "features/ai/presentation/ai_ctx.h"

#include "core/ui/kv_press_proxy.h"
#include "core/ui/kv_access.h"
#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "features/ai/presentation/ai_thinking.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tessaro {

namespace ai_ctx_impl {
namespace {

// The underlined "Technical details" link: a caption that toggles on press.
class DetailsLink : public QLabel, public KvPaintedPieces {
public:
    DetailsLink(std::function<void()> onTap, QWidget* parent) : QLabel(parent), onTap_(std::move(onTap)) {
        setObjectName("ai-error-details");
        setCursor(Qt::PointingHandCursor);
        kvMakePressable(this, {.press =
                                   [this] {
                                       // Calls a copy of the callback, which stays valid even if
                                       // the call ends up destroying this label.
                                       if (auto fn = onTap_) fn();
                                   },
                               .name = [this] { return text(); },
                               .role = QAccessible::Link,
                               .ringRadius = 4});
        restyle();
    }
    std::vector<KvPiece> actingPieces() const override { return {{objectName(), QRectF(rect())}}; }
    // Sets font, colour and text together, so one call brings the link in line with the current
    // language.
    void restyle() {
        const KvTextStyle st = KvText::caption().withColor(KvColors::textMuted());
        QFont f = st.font();
        f.setUnderline(true);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, st.color);
        setPalette(pal);
        setText(L10n::of().errDetails());
    }

protected:
    // Counts only a left button let go inside the label, so dragging off before releasing cancels
    // the tap.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

}  // namespace
}  // namespace ai_ctx_impl

using namespace ai_ctx_impl;

// The value is read as alpha, red, green, blue: 0xFF, 0xFF, 0x45, 0x3A is opaque 255, 69, 58.
QColor aiErrorRed() { return QColor::fromRgba(0xFFFF453A); }
QColor aiSuccessGreen() { return QColor::fromRgba(0xFF32D74B); }

// Colours go into the style sheet as #AARRGGBB, which keeps their alpha. The placeholder colour is
// set through the palette, on a copy of the field's own, so its other roles stay unchanged.
void aiStyleField(QPlainTextEdit* field) {
    field->setFont(KvText::body().withSize(13).font());
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                                        " padding: 4px 6px; }")
                             .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
                                  KvColors::stroke().name(QColor::HexArgb)));
    QPalette pal = field->palette();
    pal.setColor(QPalette::PlaceholderText, KvColors::textFaint());
    field->setPalette(pal);
}

QLabel* aiLine(const QString& text, const QColor& color, QWidget* parent) {
    QLabel* l = kvStyledLabel(text, KvText::body().withColor(color), parent);
    l->setWordWrap(true);
    return l;
}

QLabel* aiHint(const QString& text, QWidget* parent) {
    QLabel* l = kvStyledLabel(text, KvText::caption().withColor(KvColors::textMuted()), parent);
    l->setWordWrap(true);
    return l;
}

// env_ is declared before runner_ and so is ready when the runner is built from it. The container
// must not be null, as it is dereferenced here.
AiCtx::AiCtx(AiTabEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), runner_(*env_.container, env_.projectId, [this] { changed(); }) {}

AiCtx::~AiCtx() = default;

// The parent owns the box; boxes_ holds only QPointers, which turn null when Qt deletes it, and
// changed() skips those.
AiStatusBox* AiCtx::status(QWidget* parent) {
    auto* box = new AiStatusBox(runner_, parent);
    boxes_.emplace_back(box);
    return box;
}

void AiCtx::changed() {
    for (auto& b : boxes_) {
        if (b) b->refresh();
    }
    stateChanged();
}

AiStatusBox::AiStatusBox(AiRunner& runner, QWidget* parent) : QWidget(parent), runner_(runner) {
    setObjectName("ai-status");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    thinking_ = new AiThinking(std::nullopt, this);
    col->addWidget(thinking_);

    errorBlock_ = new QWidget(this);
    auto* ecol = new QVBoxLayout(errorBlock_);
    ecol->setContentsMargins(0, 0, 0, 0);
    ecol->setSpacing(6);
    error_ = aiLine({}, aiErrorRed(), errorBlock_);
    error_->setObjectName("ai-error");
    ecol->addWidget(error_);
    actions_ = new QWidget(errorBlock_);
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    AiRunner* r = &runner_;
    // Lets the retry button notice that the runner has gone: the press then does nothing instead
    // of calling through a dead pointer.
    std::weak_ptr<const bool> alive = runner_.alive();
    retry_ = new KvButton(L10n::of().genRetry(), [r, alive] {
        if (auto a = alive.lock(); a && *a) unawaited(r->retry());
    }, KvButtonKind::secondary, actions_);
    retry_->setObjectName("ai-retry");
    retry_->setCompact(true);
    retry_->setIcon(kvIcon("refresh"));
    row->addWidget(retry_);
    detailsLink_ = new DetailsLink([r] { r->toggleDetails(); }, actions_);
    row->addWidget(detailsLink_);
    row->addStretch(1);
    ecol->addWidget(actions_);
    details_ = kvStyledLabel({}, KvText::caption().withColor(KvColors::textFaint()), errorBlock_);
    details_->setObjectName("ai-details-text");
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ecol->addWidget(details_);
    col->addWidget(errorBlock_);

    notice_ = aiLine({}, aiSuccessGreen(), this);
    notice_->setObjectName("ai-notice");
    col->addWidget(notice_);
    refresh();
}

// Safe to repeat, as it sets every part from the state. An error that can't be retried and has no
// details shows its message without the row of actions. Details need both a text and the toggle
// switched on.
void AiStatusBox::refresh() {
    const AiRunState& s = runner_.state();
    thinking_->setVisible(s.busy);
    errorBlock_->setVisible(s.error.has_value());
    error_->setText(s.error.value_or(QString()));
    // A retry needs an error marked retryable and an action to repeat; either one alone keeps the
    // button hidden.
    const bool canRetry = s.retryable && s.hasLastAction;
    const bool hasDetails = s.details.has_value();
    actions_->setVisible(canRetry || hasDetails);
    retry_->setVisible(canRetry);
    retry_->setEnabled(!s.busy);
    detailsLink_->setVisible(hasDetails);
    details_->setVisible(s.showDetails && hasDetails);
    details_->setText(QString::fromStdString(s.details.value_or(std::string())));
    notice_->setVisible(s.notice.has_value());
    notice_->setText(s.notice.value_or(QString()));
    // With no work, error or notice the whole box hides, so the tab's layout keeps no room for it.
    setVisible(s.busy || s.error || s.notice);
}

void AiStatusBox::setBusyLabel(std::optional<QString> label) { thinking_->setLabel(std::move(label)); }

void AiStatusBox::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        retry_->setLabel(L10n::of().genRetry());
        // The cast holds because the constructor stores nothing but a DetailsLink here; the header
        // can only name its QLabel base, as the class is local to this source.
        static_cast<DetailsLink*>(detailsLink_)->restyle();
    }
}

}  // namespace tessaro
