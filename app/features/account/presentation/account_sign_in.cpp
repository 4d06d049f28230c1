/*
 * Builds the signed-out side of the account: a panel with provider buttons, a passkey button and
 * an e-mail form, the full-page login screen around that panel, and the two sheets that sign-in
 * may open. The sign-in taps drop out while the account state is busy, otherwise they start a
 * coroutine on the accountProvider notifier. Outcomes mostly return through that provider's state,
 * which refresh() turns into labels, visibility and tap handlers. Coroutines that touch the panel
 * after a suspension first check a weak pointer to alive_. installAccountScreens() has to run
 * before a passkey flow can ask for a PIN through this dialog.
 */
#include "features/account/presentation/account_sign_in.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/glass.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_ambient.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"
#include "features/account/application/account_controller.h"
#include "features/account/application/account_page.h"
#include "features/account/application/account_providers.h"
#include "features/account/application/auth_strings.h"
#include "features/account/presentation/account_section.h"
#include "core/ui/settings_kit.h"
#include "features/shell/presentation/app_shell.h"
#include "l10n/l10n.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaro {

namespace account_sign_in_impl {
namespace {

QString currentLang() {
    const auto cur = L10n::current();
    // Without a current localisation the language falls back to English, so the controller still
    // gets a language code.
    return languageCodeOf(cur ? cur->localeName : QStringLiteral("en"));
}

// A text link: never disabled, even while an action runs.
KvPressable* signInLink(SText*& text, std::function<void()> onTap) {
    auto* link = new KvPressable;
    // The label starts empty and goes back through the reference parameter, so that the owner can
    // set its text later, on a mode or language change.
    text = new SText({}, [] { return KvText::label().withColor(KvColors::text()).withWeight(600); });
    link->setChild(text);
    link->setOnTap(std::move(onTap));
    link->setPressedScale(0.97);
    return link;
}

// A hairline with a caption in its middle.
class OrSeparator : public QWidget {
public:
    explicit OrSeparator(SText* caption) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(10);
        // Both hairlines stretch by 1 and the caption by 0, so the caption keeps its own width in
        // the middle. In a row of 300 with a caption of 60 and two gaps of 10, each line gets 110.
        row->addWidget(new Hairline, 1);
        row->addWidget(caption, 0, Qt::AlignVCenter);
        row->addWidget(new Hairline, 1);
    }

private:
    class Hairline : public QWidget {
    public:
        Hairline() { setFixedHeight(1); }

    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KvColors::stroke()); }
    };
};

}  // namespace
}  // namespace account_sign_in_impl

using namespace account_sign_in_impl;

void paintAppleGlyph(QPainter& p, const QRectF& box, const QColor& color) {
    // An apple in a 24-unit square: the body of two lobes with a bite on the right, a leaf above.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // Maps the 24-unit drawing onto the box, after the move to its corner. A 26-pixel icon box
    // trimmed by paintEvent() is 24 by 24, which gives a scale of 1. The axes scale separately, so
    // a box that is not square would stretch the apple.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPainterPath body;
    body.moveTo(12, 7.6);
    body.cubicTo(13.6, 6.4, 16.8, 6.0, 18.6, 8.4);
    // The bite: both control points lie to the left of the two end points, which pulls the right
    // edge inwards.
    body.cubicTo(16.4, 9.8, 16.6, 13.6, 19.4, 14.8);
    body.cubicTo(18.6, 17.4, 16.8, 21.6, 14.8, 21.6);
    body.cubicTo(13.6, 21.6, 13.2, 20.9, 12, 20.9);
    body.cubicTo(10.8, 20.9, 10.3, 21.6, 9.2, 21.6);
    body.cubicTo(6.8, 21.6, 4.2, 16.8, 4.2, 13.2);
    body.cubicTo(4.2, 8.8, 7.4, 6.6, 9.6, 6.8);
    body.cubicTo(10.6, 6.9, 11.4, 7.5, 12, 7.6);
    body.closeSubpath();
    QPainterPath leaf;
    leaf.moveTo(12.2, 6.2);
    leaf.cubicTo(12.0, 4.4, 13.4, 2.6, 15.4, 2.4);
    leaf.cubicTo(15.6, 4.4, 14.2, 6.1, 12.2, 6.2);
    leaf.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body);
    p.drawPath(leaf);
    // Without this the shift and scale would also apply to the label that paintEvent() draws next
    // with the same painter.
    p.restore();
}

void paintGoogleGlyph(QPainter& p, const QRectF& box) {
    // The "G": four arcs in the four colours and the bar into the centre.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const double stroke = s * 0.2;
    // The pen paints half its width on either side of the path, so the ring is drawn in by half a
    // stroke to stay inside the box. With a side of 20 the stroke is 4 and the ring 16 across, so
    // the paint covers radius 6 to 10.
    const QRectF ring = QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s)
                            .adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    auto arc = [&](QColor c, double start, double span) {
        // Flat caps end exactly at the angle; other caps would run into the next colour and into
        // the opening of the G.
        QPen pen(c, stroke, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: a
        // start of 45 becomes 720 and a span of 90 becomes 1440.
        p.drawArc(ring, static_cast<int>(start * 16), static_cast<int>(span * 16));
    };
    arc(QColor(0xEA, 0x43, 0x35), 45, 90);    // red, top
    arc(QColor(0xFB, 0xBC, 0x05), 135, 90);   // yellow, left
    arc(QColor(0x34, 0xA8, 0x53), 225, 90);   // green, bottom
    // Spans 45 degrees where the others span 90, so the part from 0 to 45 stays open as the gap of
    // the G.
    arc(QColor(0x42, 0x85, 0xF4), 315, 45);   // blue, lower right
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x42, 0x85, 0xF4));
    // Reaches from the centre to the outer edge of the ring: with a side of 20 that is 8 for the
    // ring's radius plus 2 for half the stroke.
    p.drawRect(QRectF(box.center().x(), box.center().y() - stroke / 2, ring.width() / 2 + stroke / 2, stroke));
    p.restore();
}

// ---- ProviderButton ----

ProviderButton::ProviderButton(QString label, Glyph glyph, bool dark, QWidget* parent)
    : KvPressable(parent), label_(std::move(label)), glyph_(glyph), dark_(dark) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSemanticLabel(label_);
    // The size hints are computed from the scale, so the layout has to ask for them again when it
    // changes. With this as the context the connection ends with the button.
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

void ProviderButton::setLabel(const QString& label) {
    label_ = label;
    setSemanticLabel(label);
    // The wider or narrower text changes the size hint, and the repaint is needed as well, since
    // the new label may leave the geometry as it was.
    updateGeometry();
    update();
}

QSize ProviderButton::sizeHint() const {
    // Icon, gap and 24 of padding on either side, plus the text: a label 100 wide asks for 182 at
    // a scale of 1. Rounding up keeps a fraction of a pixel from cutting the text.
    const double w = KvScale::px(26 + 8 + 48) + kvTextWidth(KvText::headline(), label_);
    return QSize(static_cast<int>(std::ceil(w)), KvScale::ipx(52));
}

// Narrower than most labels need, so a tight layout can shrink the button; paintEvent() then
// shortens the label with an ellipsis.
QSize ProviderButton::minimumSizeHint() const { return QSize(KvScale::ipx(120), KvScale::ipx(52)); }

void ProviderButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on every side, so that the border, one pixel wide, falls on whole
    // pixels and is not clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = KvScale::px(16);
    const QColor ink = dark_ ? QColor(Qt::white) : QColor(Qt::black);
    if (dark_) {
        p.setPen(QPen(KvColors::strokeStrong(), 1));
        p.setBrush(KvColors::surfaceHigher());
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
    }
    p.drawRoundedRect(r, radius, radius);
    const KvTextStyle style = KvText::headline().withColor(ink);
    const double icon = KvScale::px(26), gap = KvScale::px(8);
    // Leaves at least 12 free on either side. At a width of 120 and a scale of 1 the text gets 120
    // - 26 - 8 - 24 = 62, and the icon starts at 12. A shorter label keeps its own width, and icon
    // and text are centred together.
    const double textW = std::min(kvTextWidth(style, label_), width() - icon - gap - KvScale::px(24));
    const double x0 = (width() - (icon + gap + textW)) / 2;
    const QRectF iconBox(x0, (height() - icon) / 2, icon, icon);
    switch (glyph_) {
        case Glyph::apple: paintAppleGlyph(p, iconBox.adjusted(1, 0, -1, -2), ink); break;
        case Glyph::google: paintGoogleGlyph(p, iconBox.adjusted(3, 3, -3, -3)); break;
        case Glyph::fingerprint: kvPaintIcon(p, kvIcon("fingerprint"), iconBox, ink); break;
    }
    p.setFont(style.font());
    p.setPen(ink);
    // The extra pixel makes up for the cut to whole pixels below: a text of 61.4 is allowed 62 and
    // not 61, which would shorten a label that fits.
    const QRectF text(x0 + icon + gap, 0, textW + 1, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(label_, Qt::ElideRight, static_cast<int>(text.width())));
}

// ---- AccountSignIn ----

AccountSignIn::AccountSignIn(tk::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName("account-sign-in");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    // The texts in this constructor start empty; retranslate() fills them once all the widgets
    // exist.
    pitch_ = new SText({}, [] { return KvText::bodyMuted(); });
    pitch_->setWrap(true);
    col->addWidget(pitch_);

    apple_ = new ProviderButton({}, ProviderButton::Glyph::apple, false);
    apple_->setObjectName("signin-apple");
    google_ = new ProviderButton({}, ProviderButton::Glyph::google, true);
    google_->setObjectName("signin-google");
    passkey_ = new ProviderButton({}, ProviderButton::Glyph::fingerprint, true);
    passkey_->setObjectName("passkey-signin");
    // Stays hidden until askPasskeySupport() has an answer, so the button does not appear and then
    // vanish on a device without passkeys.
    passkey_->setVisible(false);
    col->addWidget(apple_);
    col->addWidget(google_);
    col->addWidget(passkey_);

    orEmail_ = new SText({}, [] { return KvText::caption().withColor(KvColors::textMuted()); });
    col->addWidget(new OrSeparator(orEmail_));

    auto* fields = new QWidget;
    auto* fcol = new QVBoxLayout(fields);
    fcol->setContentsMargins(0, 0, 0, 0);
    fcol->setSpacing(8);
    name_ = new SField({});
    name_->setObjectName("signin-name");
    // password_ is created further down, which is fine because the handler reads the member when
    // Enter is pressed and not here.
    email_ = new SField({.onSubmitted = [this](const QString&) { password_->lineEdit()->setFocus(); }});
    email_->setObjectName("signin-email");
    password_ = new SField({.obscure = true, .onSubmitted = [this](const QString&) { submit(); }});
    password_->setObjectName("signin-password");
    for (SField* f : {name_, email_, password_}) {
        if (f->lineEdit()) f->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        fcol->addWidget(f);
    }
    // Setting hints replaces the old ones, so the value from the loop is read back and extended.
    // The password field below does the same.
    email_->lineEdit()->setInputMethodHints(email_->lineEdit()->inputMethodHints() | Qt::ImhEmailCharactersOnly);
    password_->lineEdit()->setInputMethodHints(password_->lineEdit()->inputMethodHints() | Qt::ImhSensitiveData |
                                               Qt::ImhHiddenText);
    col->addWidget(fields);

    error_ = new SText({}, [] { return KvText::caption().withColor(sDangerColor()); });
    error_->setObjectName("signin-error");
    error_->setWrap(true);
    infoLine_ = new SText({}, [] { return KvText::caption().withColor(sSuccessColor()); });
    infoLine_->setObjectName("signin-info");
    infoLine_->setWrap(true);
    col->addWidget(error_);
    col->addWidget(infoLine_);

    // Has no tap handler yet; refresh() gives it one whenever actions are allowed.
    primary_ = new KvButton({}, {}, KvButtonKind::primary);
    primary_->setObjectName("signin-submit");
    primary_->setExpand(true);
    col->addWidget(primary_);

    auto* links = new QHBoxLayout;
    links->setContentsMargins(0, 2, 0, 0);
    modeLink_ = signInLink(modeText_, [this] { setRegisterMode(!register_); });
    modeLink_->setObjectName("signin-mode");
    forgot_ = signInLink(forgotText_, [this] { forgotPassword(); });
    forgot_->setObjectName("signin-forgot");
    links->addWidget(modeLink_);
    links->addStretch(1);
    links->addWidget(forgot_);
    col->addLayout(links);

    // Has to come after the last widget is built, because it ends in refresh(), which touches
    // nearly all of them. The watch below then repeats the refresh on account changes.
    retranslate();
    sub_ = container_.watch(accountProvider, [this](const AccountState&) { refresh(); });
    // Asked once, after the first frame; the answer is kept for the run.
    tk::Scheduler::current().afterNextFrame([this, alive = std::weak_ptr<bool>(alive_)] {
        // The panel may be gone by the next frame. What counts is whether the flag still exists,
        // so this is used only after lock() succeeds.
        if (alive.lock()) unawaited(askPasskeySupport());
    });
}

AccountSignIn::~AccountSignIn() { *alive_ = false; }

QString AccountSignIn::lang() const { return currentLang(); }

// isHidden() tells whether the line itself was hidden. isVisible() would also be false while a
// parent is not on screen, and the text would be lost to the caller.
QString AccountSignIn::errorText() const { return error_->isHidden() ? QString() : error_->text(); }
QString AccountSignIn::infoText() const { return infoLine_->isHidden() ? QString() : infoLine_->text(); }

// The text is looked up on each call and not stored, so a notice that is still showing follows a
// change of language.
std::optional<QString> AccountSignIn::noticeText() const {
    switch (notice_) {
        case Notice::none: return std::nullopt;
        case Notice::resetSent: return L10n::of().forgotSent();
    }
    return std::nullopt;
}

// Only the look changes: what was typed stays in the fields, including the name, which is merely
// hidden when signing in.
void AccountSignIn::setRegisterMode(bool on) {
    register_ = on;
    refresh();
}

void AccountSignIn::setPasskeysSupported(bool supported) {
    passkeysSupported_ = supported;
    refresh();
}

void AccountSignIn::retranslate() {
    const L10n& l = L10n::of();
    const AS as = AS::current();
    pitch_->setText(l.accountPitch());
    apple_->setLabel(l.signInApple());
    google_->setLabel(l.signInGoogle());
    passkey_->setLabel(as.passkeySignIn());
    orEmail_->setText(l.orEmail());
    name_->lineEdit()->setPlaceholderText(l.fieldName());
    email_->lineEdit()->setPlaceholderText(l.fieldEmail());
    password_->lineEdit()->setPlaceholderText(l.fieldPassword());
    forgotText_->setText(l.forgotPassword());
    // The main button, the mode link, the error and the notice are worded in refresh(), so they
    // need this call to follow the language too.
    refresh();
}

// The one place where the account state, register_, passkeysSupported_ and notice_ become what is
// on screen. It can run any number of times, and code that changes one of these members calls it
// afterwards.
void AccountSignIn::refresh() {
    const AccountState& state = container_.read(accountProvider);
    const L10n& l = L10n::of();
    const SignInLook look = signInLook(l, state.busy, register_);
    name_->setVisible(register_);
    passkey_->setVisible(passkeysSupported_);
    const auto err = signInErrorLine(AS::current(), l, state.error);
    error_->setText(err.value_or(QString()));
    error_->setVisible(err.has_value());
    const auto info = noticeText();
    infoLine_->setText(info.value_or(QString()));
    infoLine_->setVisible(info.has_value());
    primary_->setLabel(look.primaryLabel);
    modeText_->setText(look.modeLink);
    // The new wording may have another width, so the row of links has to be laid out again.
    modeLink_->updateGeometry();
    forgot_->setVisible(look.showsForgot);
    if (look.actionsActive) {
        apple_->setOnTap([this] { signInApple(); });
        google_->setOnTap([this] { signInGoogle(); });
        passkey_->setOnTap([this] { signInPasskey(); });
        primary_->setOnTap([this] { submit(); });
    } else {
        // An empty handler stops the button from starting anything. The two text links are not in
        // the list and keep working. The list's type is spelled out because the pointers have
        // different classes and it could not be deduced.
        for (KvPressable* b : std::initializer_list<KvPressable*>{apple_, google_, passkey_, primary_}) b->setOnTap({});
    }
    password_->lineEdit()->setToolTip({});
}

void AccountSignIn::submit() {
    // Needed although refresh() removes the button's handler: Enter in the password field calls
    // this directly and could otherwise start a second request.
    if (container_.read(accountProvider).busy) return;
    unawaited(runSubmit());
}

QCoro::Task<> AccountSignIn::runSubmit() {
    auto& controller = container_.notifier(accountProvider);
    // Copied into the coroutine's frame before it suspends. After the wait nothing of the panel is
    // used, so no check of alive_ is needed here, even if signing in removes the panel.
    const std::string email = email_->text().toStdString();
    const std::string password = password_->text().toStdString();
    bool ok = false;
    if (register_) {
        QCoro::Task<bool> t = controller.register_(email, password, registrationName(name_->text()), lang().toStdString());
        ok = co_await std::move(t);
    } else {
        QCoro::Task<bool> t = controller.signInEmail(email, password);
        ok = co_await std::move(t);
    }
    if (ok) Haptics::medium();
}

void AccountSignIn::forgotPassword() { unawaited(runForgot()); }

QCoro::Task<> AccountSignIn::runForgot() {
    const QString email = email_->text();
    // An address that does not qualify sends nothing, and a notice left from an earlier request is
    // taken away.
    if (!forgotSends(email)) {
        notice_ = Notice::none;
        refresh();
        co_return;
    }
    // Taken before the wait, since the member itself cannot be read once the panel has been
    // destroyed.
    std::weak_ptr<bool> alive = alive_;
    auto& controller = container_.notifier(accountProvider);
    QCoro::Task<bool> t = controller.forgot(email.toStdString(), lang().toStdString());
    (void)co_await std::move(t);
    if (!alive.lock()) co_return;
    // The result of the call is dropped, so true and false lead to the same notice. An error in
    // the account state is shown by refresh() on its own line.
    notice_ = Notice::resetSent;
    refresh();
}

void AccountSignIn::signInApple() {
    if (!container_.read(accountProvider).busy) unawaited(runWeb(true));
}
void AccountSignIn::signInGoogle() {
    if (!container_.read(accountProvider).busy) unawaited(runWeb(false));
}

QCoro::Task<> AccountSignIn::runWeb(bool apple) {
    auto& controller = container_.notifier(accountProvider);
    // Shared between this coroutine and the handler on the sheet, as either of them can outlast
    // the other.
    auto running = std::make_shared<bool>(true);
    // No cancel callback is passed, because the button closes the sheet and the handler below
    // already treats that as a cancel. The QPointer turns null if the sheet is deleted during the
    // wait.
    QPointer<KvSheet> sheet = showSignInWaitSheet(this, AS::current().text("web.wait"), {});
    // However the sheet goes (Cancel, a click beside it, Escape) while the browser is still
    // out, the sign-in ends with it.
    if (sheet)
        connect(sheet, &KvSheet::closed, this, [&controller, running] {
            // Tells a sheet closed by the user from one closed at the end of this coroutine, when
            // the flag is already false and there is nothing left to cancel.
            if (*running) controller.cancel();
        });
    QCoro::Task<bool> t = apple ? controller.signInApple(lang().toStdString()) : controller.signInGoogle(lang().toStdString());
    (void)co_await std::move(t);
    *running = false;
    // Uses locals alone, since the panel may have gone during the wait. If the user closed the
    // sheet and it was deleted, the pointer is null and nothing happens.
    if (sheet) sheet->close();
}

void AccountSignIn::signInPasskey() {
    if (container_.read(accountProvider).busy) return;
    auto& controller = container_.notifier(accountProvider);
    // The controller is a parameter and not a capture: captures live in the lambda object, which
    // is destroyed at the end of this statement, while parameters are kept in the coroutine's
    // frame.
    unawaited([](AccountController& c) -> QCoro::Task<> {
        QCoro::Task<bool> t = c.signInPasskey();
        (void)co_await std::move(t);
    }(controller));
}

QCoro::Task<> AccountSignIn::askPasskeySupport() {
    std::weak_ptr<bool> alive = alive_;
    // The answer of the run, shared with the passkeys group.
    const tk::Future<bool> answer = container_.read(passkeysSupportedProvider);
    bool supported = false;
    try {
        supported = co_await answer;
    } catch (...) {
        // A failed query counts as no support, so the passkey button stays hidden and the rest of
        // the panel works as usual.
        supported = false;
    }
    if (alive.lock()) setPasskeysSupported(supported);
}

void AccountSignIn::changeEvent(QEvent* e) {
    // Setting the texts again keeps the widgets and what was typed in them; nothing is rebuilt.
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

// ---- LoginScreen ----

LoginScreen::LoginScreen(tk::ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName("login-screen");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* ambient = new KvAmbient;
    outer->addWidget(ambient);

    auto* scroll = new QScrollArea;
    // The page follows the width of the view and grows with its content, so a small window scrolls
    // vertically and never sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clears the background of the scroll area and of the page in it, which would otherwise cover
    // the ambient backdrop.
    scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    ambient->setChild(scroll);

    auto* page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(20, 24, 20, 24);
    auto* column = new QWidget;
    column->setMaximumWidth(KvScale::ipx(460));
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Together with the equal stretch at the end this centres the column vertically. When the
    // content is taller than the window both shrink to nothing and the page scrolls.
    col->addStretch(1);
    col->addWidget(new AppLogo, 0, Qt::AlignHCenter);
    col->addSpacing(18);
    title_ = new SText({}, [] { return KvText::title(); });
    title_->setWrap(true);
    col->addWidget(title_);
    col->addSpacing(6);
    body_ = new SText({}, [] { return KvText::bodyMuted(); });
    body_->setWrap(true);
    col->addWidget(body_);
    col->addSpacing(20);
    auto* card = new Glass;
    card->setPadding(20, 20, 20, 20);
    panel_ = new AccountSignIn(container);
    card->setChild(panel_);
    col->addWidget(card);
    col->addStretch(1);
    centre->addStretch(1);
    // The large factor gives the column nearly all the width up to its maximum, and the rest goes
    // to the sides. In a page 700 wide, 660 remain inside the margins, so at a scale of 1 the
    // column takes 460 and about 100 is left on each side.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(page);

    title_->setText(L10n::of().loginGateTitle());
    body_->setText(L10n::of().loginGateBody());
}

void LoginScreen::changeEvent(QEvent* e) {
    // Covers just the title and the text above the card; the panel handles the same event in its
    // own changeEvent().
    if (e->type() == QEvent::LanguageChange) {
        title_->setText(L10n::of().loginGateTitle());
        body_->setText(L10n::of().loginGateBody());
    }
    QWidget::changeEvent(e);
}

// ---- Sheets ----

KvSheet* showSignInWaitSheet(QWidget* context, const QString& text, std::function<void()> cancel) {
    return showKvSheet(
        context,
        [text, cancel](KvSheet* sheet) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName("signin-wait");
            auto* col = new QVBoxLayout(box);
            col->setContentsMargins(20, 20, 20, 20);
            col->setSpacing(16);
            auto* line = new SText(text, [] { return KvText::body(); });
            line->setWrap(true);
            col->addWidget(line);
            auto* button = new KvButton(AS::current().cancel(), [sheet, cancel] {
                // The callback is optional, and calling an empty std::function would throw. When
                // there is one, it runs before the sheet closes.
                if (cancel) cancel();
                sheet->close();
            }, KvButtonKind::secondary);
            button->setObjectName("signin-wait-cancel");
            button->setExpand(true);
            col->addWidget(button);
            return box;
        },
        KvSheetOptions{.maxWidth = 420});
}

QCoro::Task<std::optional<std::string>> askSecurityKeyPin(QWidget* context) {
    QPointer<KvSheet> sheet = showKvSheet(
        context,
        [](KvSheet* sheet) -> QWidget* {
            const AS as = AS::current();
            auto* box = new QWidget;
            box->setObjectName("security-key-pin");
            auto* col = new QVBoxLayout(box);
            col->setContentsMargins(20, 20, 20, 20);
            col->setSpacing(14);
            auto* field = new SField({.label = as.text("pk.pin"), .obscure = true});
            field->setObjectName("security-key-pin-field");
            col->addWidget(field);
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* cancel = new KvButton(as.cancel(), [sheet] { sheet->close(); }, KvButtonKind::secondary);
            cancel->setExpand(true);
            // The handler below may be called when the field is already gone; the QPointer then
            // reads as null and the call does nothing.
            QPointer<SField> f = field;
            auto done = [sheet, f] {
                // The PIN leaves the sheet as its closing value. With an empty field the sheet
                // simply stays open. The button and the Enter key share this handler.
                if (f && !f->text().isEmpty()) sheet->close(QVariant(f->text()));
            };
            auto* go = new KvButton(L10n::of().signinContinue(), done, KvButtonKind::primary);
            go->setObjectName("security-key-pin-continue");
            go->setExpand(true);
            QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, box, done);
            row->addWidget(cancel);
            row->addWidget(go);
            col->addLayout(row);
            field->lineEdit()->setFocus();
            return box;
        },
        KvSheetOptions{.maxWidth = 420});
    // A sheet that could not be shown gives the same answer as a cancelled one, so the caller has
    // a single case to handle.
    if (!sheet) co_return std::nullopt;
    auto future = sheet->result();
    QVariant answer = co_await future;
    // Closing without a value, as the cancel button does, arrives here as an invalid QVariant and
    // means that no PIN was given.
    if (!answer.isValid()) co_return std::nullopt;
    std::string pin = answer.toString().toStdString();
    // Handed on once; the dialog's own copy went with it.
    answer.clear();
    co_return pin;
}

}  // namespace tessaro

namespace tessaro {

void installAccountScreens() {
    // Plugs the dialog into the hook used by the passkey code, which therefore needs no knowledge
    // of widgets. A later assignment would replace it.
    passkeyPinPrompt() = []() -> QCoro::Task<std::optional<std::string>> {
        QWidget* window = QApplication::activeWindow();
        if (!window) {
            // activeWindow() is null while another program has the focus, so the first visible
            // top-level window takes its place. If there is none, the context passed on is null.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) {
                    window = w;
                    break;
                }
        }
        // The lambda is a plain function that hands on the task, not a coroutine itself, so
        // nothing depends on the lambda object while the dialog is open.
        return askSecurityKeyPin(window);
    };
}

}  // namespace tessaro
