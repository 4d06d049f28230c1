/*
 * Shows the account page of the settings. AccountSection watches the account state and puts up a
 * waiting box, the sign-in form or SignedInPage, which holds a PasskeysGroup. The signed-in page
 * makes its fields once and has refresh() write the current state into them, while the passkey and
 * device lists are built anew from their providers. Actions run as coroutines: they take their
 * input, wait for the service, test that the widget still exists, then set a notice or invalidate
 * a provider, whose new data comes back through the watches.
 */
#include "features/account/presentation/account_section.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_retire.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"
#include "features/account/application/account_controller.h"
#include "features/account/application/account_page.h"
#include "features/account/application/account_providers.h"
#include "features/account/presentation/account_sign_in.h"
#include "features/account/data/tessaro_v2.h"
#include "core/prefs/prefs_controller.h"
#include "core/prefs/pref.h"
#include "core/ui/settings_kit.h"
#include "core/ui/confirm_dialog.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tessaro {

namespace account_section_impl {
namespace {

QString uiLang() {
    const auto cur = L10n::current();
    return languageCodeOf(cur ? cur->localeName : QStringLiteral("en"));
}

// Stacks the children in a new box without a parent, so whoever puts the box into a layout takes
// it over. Null children are left out, which lets PasskeysGroup::rebuild pass its message line
// even when there is none.
QWidget* column(std::initializer_list<QWidget*> children, int spacing = 10) {
    auto* box = new QWidget;
    box->setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    // Buttons keep their natural width at the start of their line; the rest takes the width.
    for (QWidget* c : children)
        if (c) col->addWidget(c, 0, qobject_cast<KvButton*>(c) ? Qt::AlignLeft : Qt::Alignment());
    return box;
}

// Starts empty and hidden until showNotice has something to say. The colour comes as a function,
// not a value, so that the style can be worked out again with the colours of the moment.
SText* caption(std::function<QColor()> color = [] { return KvColors::textMuted(); }) {
    auto* t = new SText({}, [color] { return KvText::caption().withColor(color()); });
    t->setWrap(true);
    t->setVisible(false);
    return t;
}

// Sets text and visibility together: without a notice the line is emptied and hidden, so an old
// message cannot stay behind and the line takes no room in its column.
void showNotice(SText* text, const std::optional<SLabel>& notice) {
    text->setText(notice.value_or(SLabel()));
    text->setVisible(notice.has_value());
}

// A text of the main tables, read again after each language change.
SLabel lx(QString (*read)(const L10n&)) {
    return SLabel::live([read] { return read(L10n::of()); });
}
// A text of the sign-in tables, likewise.
SLabel asText(const char* key) {
    // The label keeps the pointer, not a copy of the key, so the key must outlive the label.
    // String literals, as passed here, do.
    return SLabel::live([key] { return AS::current().text(key); });
}
void showNotice(SText* text, const std::optional<QString>& notice) {
    showNotice(text, notice ? std::optional<SLabel>(*notice) : std::nullopt);
}

// What a failed request says, in the language of the moment.
SLabel failureNotice(std::exception_ptr failure) {
    // Keeps the exception itself rather than its text, since the wording depends on the language
    // and is worked out at each reading. The exception_ptr holds the exception alive after the
    // catch block that took it has ended.
    return SLabel::live([failure] { return accountMessage(uiLang(), failure); });
}

// A button whose label follows the language.
KvButton* liveButton(const SLabel& label, std::function<void()> onTap, KvButtonKind kind) {
    auto* b = new KvButton(label.text(), std::move(onTap), kind);
    onLanguageChange(b, [b, label] { b->setLabel(label.text()); });
    return b;
}

// The filled circle with the account's letter.
class AvatarLetter : public SText {
public:
    AvatarLetter() : SText({}, [] { return KvText::headline().withColor(KvColors::onFg()); }) {
        setFixedSize(KvScale::ipx(56), KvScale::ipx(56));
    }

protected:
    // Paints everything itself instead of calling SText's painting. The circle has to come first,
    // or it would cover the letter. Colours and font are read at each paint, so a change of theme
    // shows at the next one.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(KvColors::fg());
        p.drawEllipse(QRectF(rect()));
        const KvTextStyle s = KvText::headline().withColor(KvColors::onFg());
        p.setFont(s.font());
        p.setPen(s.color);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace
}  // namespace account_section_impl

using namespace account_section_impl;

// ---- PasskeysGroup ----

PasskeysGroup::PasskeysGroup(tk::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), layout_(new QVBoxLayout(this)) {
    setObjectName("passkeys-group");
    layout_->setContentsMargins(0, 0, 0, 0);
    // A watch hands over a future that may still be running. The group is therefore built at once,
    // with a "…" row if need be, and again when the future ends. That end can come after the group
    // is gone, so the weak pointer is tested before `this` is used.
    auto refresh = [this, alive = std::weak_ptr<bool>(alive_)](const auto& future) {
        rebuild();
        future.onComplete([this, alive] {
            if (alive.lock()) rebuild();
        });
    };
    list_ = container_.watch(passkeysListProvider, refresh);
    supported_ = container_.watch(passkeysSupportedProvider, refresh);
}

PasskeysGroup::~PasskeysGroup() { *alive_ = false; }

// Builds the whole group afresh from the two providers and the members creating_, message_ and
// messageOk_, then swaps it for the old one. Whatever has to survive a rebuild must live in these,
// not in the widgets.
void PasskeysGroup::rebuild() {
    std::vector<QWidget*> rows;
    const auto list = container_.read(passkeysListProvider);
    const QIcon finger = kvIcon("fingerprint");
    if (!list.isCompleted()) {
        rows.push_back(new SRow({.title = QStringLiteral("…"), .icon = finger}));
    } else {
        // A failed request throws here; the catch below turns that into a row with the error text,
        // so the create block underneath is still built.
        try {
            const auto& keys = list.result();
            if (keys.empty()) rows.push_back(new SRow({.title = asText("pk.none"), .icon = finger}));
            for (const PasskeyInfo& key : keys) {
                auto* more = new KvIconButton(kvIcon("more_horiz"), {}, 34, false);
                auto tip = [more] {
                    const AS as = AS::current();
                    more->setToolTip(as.passkeyRename() + " / " + as.passkeyRemove());
                };
                tip();
                onLanguageChange(more, tip);
                // The menu opens at the button's lower right corner, so the handler needs the
                // button, but through a guarded pointer, as a rebuild replaces it. The passkey is
                // copied because the handler runs long after this loop.
                QPointer<KvIconButton> anchor = more;
                more->setOnTap([this, key, anchor] {
                    if (!anchor) return;
                    const AS as = AS::current();
                    std::vector<KvMenuItem> items;
                    items.push_back({.label = as.text("pk.rename"), .action = [this, key] { rename(key); },
                                     .icon = kvIcon("edit")});
                    items.push_back({.label = as.text("pk.remove"), .action = [this, key] { remove(key); },
                                     .icon = kvIcon("delete"), .destructive = true});
                    showKvContextMenu(anchor, anchor->mapToGlobal(anchor->rect().bottomRight()), std::move(items));
                });
                auto* row = new SRow({.title = QString::fromStdString(key.name),
                                      .subtitle = SLabel::live([key] { return passkeySubtitle(AS::current(), key); }),
                                      .icon = kvIcon(passkeyIcon(key.platform)),
                                      .trailing = more});
                row->setObjectName("passkey-" + QString::fromStdString(key.id));
                rows.push_back(row);
            }
        } catch (...) {
            rows.push_back(new SRow(
                {.title = SLabel::live([] { return AS::current().error(std::string("passkey_failed")).value_or(""); }),
                 .icon = finger}));
        }
    }
    // The block: create, or why not, and the message line.
    const auto supported = container_.read(passkeysSupportedProvider);
    // Stays false while the support check is still running and when it fails; in both cases the
    // text of pk.unsupported stands in place of the button.
    bool canCreate = false;
    if (supported.isCompleted()) {
        try {
            canCreate = supported.result();
        } catch (...) {
        }
    }
    QWidget* action;
    // While a creation runs, the button shows "…" and has an empty handler, so a tap starts
    // nothing. create() tests the same flag before it starts a ceremony.
    if (canCreate) {
        auto* button = liveButton(creating_ ? SLabel(QStringLiteral("…")) : asText("pk.create"),
                                  creating_ ? std::function<void()>() : [this] { create(); }, KvButtonKind::primary);
        button->setObjectName("passkey-create");
        action = button;
    } else {
        auto* t = new SText(asText("pk.unsupported"), [] { return KvText::caption().withColor(KvColors::textMuted()); });
        t->setWrap(true);
        action = t;
    }
    SText* msg = nullptr;
    if (message_) {
        const bool ok = messageOk_;
        msg = new SText(*message_, [ok] { return KvText::caption().withColor(ok ? sSuccessColor() : sDangerColor()); });
        msg->setWrap(true);
        msg->setObjectName("passkey-message");
    }
    rows.push_back(new SBlock(column({action, msg})));
    auto* group = new SGroup(asText("pk.title"), asText("pk.foot"), rows);
    // A rebuild can be started by a tap on a button of the old group: create() runs up to its
    // first wait, rebuild() included, inside that button's handler. Deleting the group here would
    // destroy the button under its running handler, so the group is taken out of the layout and
    // handed to kvRetire.
    if (group_) {
        layout_->removeWidget(group_);
        kvRetire(group_);
    }
    group_ = group;
    layout_->addWidget(group_);
}

void PasskeysGroup::create() {
    if (!creating_) unawaited(runCreate());
}

// Runs one ceremony. creating_ is set and the old message dropped before the first wait, so the
// rebuild shows the busy button at once. Meanwhile the outcome sits in locals of the coroutine;
// the members are written after the test that the group still exists.
QCoro::Task<> PasskeysGroup::runCreate() {
    std::weak_ptr<bool> alive = alive_;
    creating_ = true;
    message_.reset();
    rebuild();
    PasskeyService service = container_.notifier(accountProvider).passkeys();
    std::optional<QString> message;
    bool ok = false;
    try {
        QCoro::Task<PasskeyInfo> t = service.register_();
        (void)co_await std::move(t);
        ok = true;
    } catch (...) {
        message = passkeyCreateMessage(AS::current(), std::current_exception());
    }
    if (!alive.lock()) co_return;
    if (ok) {
        Haptics::medium();
        container_.invalidate(passkeysListProvider);
        message = AS::current().passkeyCreated();
    }
    // creating_ has to be cleared before the rebuild, which would otherwise draw the busy button
    // again, without a handler.
    message_ = message;
    messageOk_ = ok;
    creating_ = false;
    rebuild();
}

void PasskeysGroup::rename(const PasskeyInfo& key) { unawaited(runRename(key.id, key.name)); }

// Takes id and name by value: the coroutine outlives the call, and the passkey the menu held may
// be gone while the sheet is open. Once a name is sent, the list is loaded again whatever the
// service answered.
QCoro::Task<> PasskeysGroup::runRename(std::string id, std::string current) {
    std::weak_ptr<bool> alive = alive_;
    const AS as = AS::current();
    QPointer<KvSheet> sheet = showKvSheet(
        this,
        [as, current](KvSheet* sheet) -> QWidget* {
            auto* field = new SField({.label = as.name(), .text = QString::fromStdString(current)});
            field->setObjectName("passkey-rename-field");
            QPointer<SField> f = field;
            // Shared by the Return key and the save button, so both close the sheet with the typed
            // text. Cancel closes it without a value.
            auto done = [sheet, f] {
                if (f) sheet->close(QVariant(f->text()));
            };
            QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, field, done);
            auto* cancel = new KvButton(as.cancel(), [sheet] { sheet->close(); }, KvButtonKind::secondary);
            auto* save = new KvButton(as.save(), done, KvButtonKind::primary);
            save->setObjectName("passkey-rename-save");
            auto* buttons = new QWidget;
            auto* row = new QHBoxLayout(buttons);
            row->setContentsMargins(0, 0, 0, 0);
            row->addStretch(1);
            row->addWidget(cancel);
            row->addWidget(save);
            auto* box = column({field, buttons}, 14);
            box->layout()->setContentsMargins(20, 20, 20, 20);
            return box;
        },
        KvSheetOptions{.maxWidth = 420, .titleOf = [] { return AS::current().text("pk.rename"); }});
    if (!sheet) co_return;
    auto future = sheet->result();
    const QVariant answer = co_await future;
    // An invalid answer, from a sheet closed without a value, becomes nullopt. passkeyRenameTo
    // also gets the current name and decides whether there is something to send; if not, the
    // rename ends here, before a request.
    const auto next = passkeyRenameTo(answer.isValid() ? std::optional(answer.toString()) : std::nullopt, current);
    if (!next || !alive.lock()) co_return;
    PasskeyService service = container_.notifier(accountProvider).passkeys();
    try {
        QCoro::Task<> t = service.rename(id, *next);
        co_await std::move(t);
    } catch (...) {
        // A refused rename leaves the old name shown after the reload.
    }
    if (alive.lock()) container_.invalidate(passkeysListProvider);
}

void PasskeysGroup::remove(const PasskeyInfo& key) { unawaited(runRemove(key.id, key.name)); }

QCoro::Task<> PasskeysGroup::runRemove(std::string id, std::string name) {
    std::weak_ptr<bool> alive = alive_;
    const AS as = AS::current();
    // The name goes into the question so that the user sees which passkey is meant: one called
    // Laptop gives a title ending in « Laptop ».
    const QString title = as.text("pk.remove") + " « " + QString::fromStdString(name) + " »";
    QCoro::Task<bool> asking = confirmDialog(this, title, as.passkeyRemoveConfirm(), as.text("pk.remove"));
    const bool yes = co_await std::move(asking);
    if (!yes || !alive.lock()) co_return;
    PasskeyService service = container_.notifier(accountProvider).passkeys();
    try {
        QCoro::Task<> t = service.delete_(id);
        co_await std::move(t);
    } catch (...) {
        // The reload shows whether it went.
    }
    if (alive.lock()) container_.invalidate(passkeysListProvider);
}

// ---- AccountSection ----

AccountSection::AccountSection(tk::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), layout_(new QVBoxLayout(this)) {
    setObjectName("account-section");
    layout_->setContentsMargins(0, 0, 0, 0);
    sub_ = container_.watch(accountProvider, [this](const AccountState&) { follow(); });
}

// Compares kinds of content, not states. A change that keeps the kind, such as the busy flag or an
// error, returns early, so the page and the text typed into it stay; SignedInPage picks such
// changes up through its own watch.
void AccountSection::follow() {
    const AccountState& state = container_.read(accountProvider);
    // Readiness is asked first, so a state that is not ready gives the waiting box and the sign-in
    // form does not flash up before the answer is known.
    const Shown next = !state.ready ? Shown::waiting : state.signedIn() ? Shown::signedIn : Shown::signedOut;
    if (next == shown_) return;
    shown_ = next;
    // The change of state can come from an action of the page being replaced, such as its sign-out
    // row, so that page is retired and not deleted on the spot.
    if (content_) {
        layout_->removeWidget(content_);
        kvRetire(content_);
    }
    switch (next) {
        case Shown::waiting: {
            content_ = new QWidget;
            content_->setFixedHeight(KvScale::ipx(200));
            break;
        }
        case Shown::signedIn: content_ = new SignedInPage(container_); break;
        default: {
            QWidget* inner;
            if (!container_.notifier(accountProvider).api().services().hasAuth()) {
                // Nobody to sign in with: say so rather than offer a form that cannot work.
                auto* t = new SText(lx([](const L10n& l) { return l.errNotAvailable(); }), [] { return KvText::body(); });
                t->setWrap(true);
                t->setObjectName("account-not-available");
                inner = t;
            } else {
                auto* panel = new AccountSignIn(container_);
                panel->setMaximumWidth(KvScale::ipx(460));
                inner = panel;
            }
            content_ = new SGroup(std::nullopt, std::nullopt, {new SBlock(inner)});
            break;
        }
    }
    layout_->addWidget(content_);
}

// ---- SignedInPage ----

SignedInPage::SignedInPage(tk::ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    // The widgets are made once, in the order they appear, and those that change are kept in
    // members for refresh(). Labels that depend on the language are live; texts that depend on the
    // account start empty or blank.
    setObjectName("account-signed-in");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto field = [](const char* name, SField::Options o) {
        auto* f = new SField(std::move(o));
        f->setObjectName(name);
        return f;
    };
    name_ = field("acc-name", {.hint = sk("acc.name.hint"), .label = sk("acc.name")});
    newEmail_ = field("acc-email-new", {.hint = QStringLiteral("name@example.com"), .label = sk("acc.email.new")});
    emailPassword_ = field("acc-email-password", {.hint = sk("acc.pw.current"), .label = sk("acc.pw.current"), .obscure = true});
    current_ = field("acc-pw-current", {.hint = sk("acc.pw.current"), .obscure = true});
    newPassword_ = field("acc-pw-new", {.hint = sk("acc.pw.new"), .obscure = true});
    repeat_ = field("acc-pw-repeat", {.hint = sk("acc.pw.repeat"), .obscure = true});
    subject_ = field("acc-support-subject", {.hint = lx([](const L10n& l) { return l.supportSubject(); })});
    message_ = field("acc-support-message", {.hint = lx([](const L10n& l) { return l.supportMessage(); }), .maxLines = 6});
    // textEdit() can be null, so the limits are set just for a field that has such an editor. With
    // a line height of 20 pixels they are 20 * 3 + 16 = 76 and 20 * 6 + 16 = 136.
    if (auto* edit = message_->textEdit()) {
        // Three to six lines.
        const double line = KvText::body().lineHeightPx();
        edit->setMinimumHeight(static_cast<int>(line * 3 + 16));
        edit->setMaximumHeight(static_cast<int>(line * 6 + 16));
        message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }

    // Profile.
    avatar_ = new AvatarLetter;
    headline_ = new SText({}, [] { return KvText::headline(); });
    email_ = new SText({}, [] { return KvText::bodyMuted(); });
    verifiedPill_ = new SPill(sk("acc.verified"), sSuccessColor());
    verifiedPill_->setObjectName("acc-verified");
    unverifiedPill_ = new SPill(sk("acc.unverified"), sWarningColor());
    unverifiedPill_->setObjectName("acc-unverified");
    auto* emailLine = new QWidget;
    auto* el = new QHBoxLayout(emailLine);
    el->setContentsMargins(0, 0, 0, 0);
    el->setSpacing(8);
    el->addWidget(email_);
    el->addWidget(verifiedPill_);
    el->addWidget(unverifiedPill_);
    el->addStretch(1);
    since_ = caption();
    auto* who = column({headline_, emailLine, since_}, 4);
    auto* head = new QWidget;
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(14);
    hl->addWidget(avatar_, 0, Qt::AlignTop);
    hl->addWidget(who, 1);
    // Made without a handler, like the buttons for e-mail and password and the delete row:
    // refresh() sets it, and takes it away again while a change is running.
    saveName_ = liveButton(sk("save"), {}, KvButtonKind::primary);
    saveName_->setObjectName("acc-name-save");
    profileNoticeText_ = caption();
    profileNoticeText_->setObjectName("acc-profile-notice");
    verifyRow_ = new SRow({.title = lx([](const L10n& l) { return l.verifyEmail(); }),
                           .subtitle = lx([](const L10n& l) { return l.verifyEmailHint(); }),
                           .icon = kvIcon("mark_email_unread"),
                           .trailing = liveButton(lx([](const L10n& l) { return l.resendLink(); }), [this] { resend(); },
                                                  KvButtonKind::secondary)});
    col->addWidget(new SGroup(sk("acc.profile"), std::nullopt,
                              {new SBlock(head), new SBlock(column({name_, saveName_, profileNoticeText_})), verifyRow_}));

    // E-mail.
    pendingRowView_ = new SRow({.title = sk("acc.email.pending"), .subtitle = QString(" "), .icon = kvIcon("schedule")});
    pendingRow_ = pendingRowView_;
    changeEmail_ = liveButton(sk("acc.email.change"), {}, KvButtonKind::secondary);
    changeEmail_->setObjectName("acc-email-change");
    emailNoticeText_ = caption();
    emailNoticeText_->setObjectName("acc-email-notice");
    col->addWidget(new SGroup(sk("acc.email"), sk("acc.email.foot"),
                              {pendingRow_, new SBlock(column({newEmail_, emailPassword_, changeEmail_, emailNoticeText_}))}));

    // Security.
    methodsRow_ = new SRow({.title = sk("acc.methods"), .subtitle = QString(" "), .icon = kvIcon("key")});
    methodsRow_->setObjectName("acc-methods");
    pwHeading_ = new SText({}, [] { return KvText::label().withWeight(600); });
    savePassword_ = liveButton(sk("save"), {}, KvButtonKind::secondary);
    savePassword_->setObjectName("acc-pw-save");
    // One line serves success and failure, so the style function reads passwordOk_ when it is
    // called instead of holding a colour. The flag can change while the text stays the same, which
    // is why refresh() also calls update() on this line.
    passwordNoticeText_ = new SText({}, [this] {
        return KvText::caption().withColor(passwordOk_ ? sSuccessColor() : sDangerColor());
    });
    passwordNoticeText_->setWrap(true);
    passwordNoticeText_->setVisible(false);
    passwordNoticeText_->setObjectName("acc-pw-notice");
    auto* pwFoot = new SText(sk("acc.pw.foot"), [] { return KvText::caption().withColor(KvColors::textMuted()); });
    pwFoot->setWrap(true);
    col->addWidget(new SGroup(sk("acc.security"), std::nullopt,
                              {methodsRow_, new SBlock(column({pwHeading_, current_, newPassword_, repeat_, savePassword_,
                                                               passwordNoticeText_, pwFoot}))}));

    col->addWidget(new PasskeysGroup(container_));

    // A fixed place in the column for the device list: rebuildSessions() swaps the group inside
    // it, and the groups above and below keep their positions.
    sessionsHolder_ = new QWidget;
    sessionsLayout_ = new QVBoxLayout(sessionsHolder_);
    sessionsLayout_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(sessionsHolder_);

    auto* send = liveButton(lx([](const L10n& l) { return l.supportSend(); }), [this] { sendSupport(); },
                            KvButtonKind::primary);
    send->setObjectName("acc-support-send");
    col->addWidget(new SGroup(lx([](const L10n& l) { return l.support(); }), std::nullopt,
                              {new SBlock(column({subject_, message_, send}))}));

    auto* signOut = new SRow({.title = lx([](const L10n& l) { return l.signOut(); }), .icon = kvIcon("logout"), .onTap = [this] {
                                  unawaited(container_.notifier(accountProvider).logout());
                              }});
    signOut->setObjectName("acc-sign-out");
    deleteRow_ = new SRow({.title = lx([](const L10n& l) { return l.deleteAccount(); }),
                           .subtitle = sk("acc.delete.sub"), .icon = kvIcon("delete"), .danger = true});
    deleteRow_->setObjectName("acc-delete");
    col->addWidget(new SGroup(std::nullopt, std::nullopt, {signOut, deleteRow_}));
    errorLine_ = caption([] { return sDangerColor(); });
    errorLine_->setObjectName("acc-error");
    col->addWidget(errorLine_);

    // Refreshes once when the profile future is handed over, with what is known so far, and once
    // when it has ended. The watches stand at the end of the constructor because their callbacks
    // write into the widgets made above.
    auto onFuture = [this, alive = std::weak_ptr<bool>(alive_)](const auto& future) {
        refresh();
        future.onComplete([this, alive] {
            if (alive.lock()) refresh();
        });
    };
    account_ = container_.watch(accountProvider, [this](const AccountState&) { refresh(); });
    profile_ = container_.watch(profileProvider, onFuture);
    sessions_ = container_.watch(sessionsProvider, [this, alive = std::weak_ptr<bool>(alive_)](const tk::Future<Json>& f) {
        rebuildSessions();
        f.onComplete([this, alive] {
            if (alive.lock()) rebuildSessions();
        });
    });
    // The texts made from the account's state are made again in the new language.
    onLanguageChange(this, [this] { refresh(); });
}

SignedInPage::~SignedInPage() { *alive_ = false; }

SField* SignedInPage::field(const char* name) const { return findChild<SField*>(QString::fromLatin1(name)); }

// Answers from the profile reply, not from the user in the account state. No reply yet, no user
// object or a value that is not a boolean count as no password: {"user": {"has_password": true}}
// gives true, the text "true" gives false. This answer decides whether the fields for the current
// password are shown and their text is sent.
bool SignedInPage::hasPassword() const {
    const auto profile = container_.read(profileProvider);
    if (!profile.isCompleted()) return false;
    const auto& reply = profile.result();
    if (!reply || !reply->contains("user") || !(*reply)["user"].is_object()) return false;
    const Json& user = (*reply)["user"];
    return user.contains("has_password") && user["has_password"].is_boolean() && user["has_password"].get<bool>();
}

// Writes the account state, the profile reply and the notices into the existing widgets. The
// notice members reach the screen through this method, so code that changes one of them,
// passwordOk_ or working_ has to call it afterwards. Without a user in the state it leaves the
// page as it is.
void SignedInPage::refresh() {
    const AccountState& state = container_.read(accountProvider);
    if (!state.user) return;
    const TessaroUser& user = *state.user;
    const QString lang = uiLang();
    const QString name = QString::fromStdString(user.name.value_or(""));
    const QString mail = QString::fromStdString(user.email);
    // The name is filled in once. This method runs at many changes, and setting the text each time
    // would wipe out what the user is typing.
    if (!nameFilled_ && !name.isEmpty()) {
        name_->setText(name);
        nameFilled_ = true;
    }
    avatar_->setText(avatarLetter(name, mail));
    avatar_->update();
    headline_->setText(name.isEmpty() ? mail : name);
    email_->setText(mail);
    verifiedPill_->setVisible(user.emailVerified);
    unverifiedPill_->setVisible(!user.emailVerified);
    verifyRow_->setVisible(!user.emailVerified);

    std::optional<Json> profile;
    const auto future = container_.read(profileProvider);
    if (future.isCompleted()) profile = future.result();
    // Points into the local copy `profile`, so it must not be kept past this call. It is null
    // without a reply or without the key "user"; since the value may have another type, the uses
    // below also test that it is an object.
    const Json* userJson = profile && profile->contains("user") ? &(*profile)["user"] : nullptr;
    const auto since = userJson && userJson->is_object() && userJson->contains("created_at")
                           ? memberSince(lang, (*userJson)["created_at"])
                           : std::nullopt;
    showNotice(since_, since);
    const bool pw = hasPassword();
    std::optional<QString> pending;
    if (profile && profile->contains("pending_email") && (*profile)["pending_email"].is_string())
        pending = QString::fromStdString((*profile)["pending_email"].get<std::string>());
    pendingRow_->setVisible(pending.has_value());
    if (pending) pendingRowView_->setSubtitle(*pending);
    emailPassword_->setVisible(pw);
    current_->setVisible(pw);
    methodsRow_->setSubtitle(
        signInMethods(lang, pw, userJson && userJson->is_object() && userJson->contains("providers") ? (*userJson)["providers"] : Json()));
    pwHeading_->setText(st(pw ? "acc.pw.change" : "acc.pw.create"));

    showNotice(profileNoticeText_, profileNotice_);
    showNotice(emailNoticeText_, emailNotice_);
    showNotice(passwordNoticeText_, passwordNotice_);
    passwordNoticeText_->update();

    // working_ is shared by name, e-mail and password, so one of these changes runs at a time and
    // all three handlers go away meanwhile. Deleting the account follows the busy flag of the
    // account state instead, since the controller carries it out.
    saveName_->setOnTap(working_ ? std::function<void()>() : [this] { saveName(); });
    changeEmail_->setOnTap(working_ ? std::function<void()>() : [this] { changeEmail(); });
    savePassword_->setOnTap(working_ ? std::function<void()>() : [this] { changePassword(); });
    deleteRow_->setOnTap(state.busy ? std::function<void()>() : [this] { deleteAccount(); });
    const QString err = state.error ? accountError(L10n::of(), state.error) : QString();
    showNotice(errorLine_, state.error ? std::optional(err) : std::nullopt);
}

void SignedInPage::rebuildSessions() {
    const QString lang = uiLang();
    std::vector<QWidget*> rows;
    const auto future = container_.read(sessionsProvider);
    if (!future.isCompleted()) {
        rows.push_back(new SRow({.title = QStringLiteral("…")}));
    } else {
        try {
            const Json& list = future.result();
            if (list.empty()) rows.push_back(new SRow({.title = sk("acc.devices.none")}));
            const tk::DateTime now = tk::DateTime::now();
            for (const Json& session : list) {
                // This first look settles the fixed parts of the row: whether it has a subtitle,
                // its icon, and what stands at its end. The current session gets a pill instead of
                // a button, so it cannot be revoked from its own row.
                const SessionRowLook look = sessionRow(lang, session, now);
                QWidget* trailing;
                if (look.current) {
                    trailing = new SPill(sk("acc.devices.this"), sSuccessColor());
                } else {
                    const std::string family = look.family;
                    trailing = liveButton(sk("acc.devices.revoke"), [this, family] { unawaited(runRevoke(family)); },
                                          KvButtonKind::secondary);
                }
                // Worded again in the language of the moment, against the clock of the moment.
                auto reword = [session](bool subtitle) {
                    return SLabel::live([session, subtitle] {
                        const SessionRowLook now = sessionRow(uiLang(), session, tk::DateTime::now());
                        return subtitle ? now.subtitle : now.title;
                    });
                };
                rows.push_back(new SRow({.title = reword(false),
                                         .subtitle = look.subtitle.isEmpty() ? std::nullopt : std::optional(reword(true)),
                                         .icon = kvIcon(look.icon),
                                         .trailing = trailing}));
            }
        } catch (...) {
            // Shown as a failure: an empty list here would read as "no other device".
            rows.push_back(new SRow({.title = sk("err.generic"), .icon = kvIcon("error_outline")}));
        }
    }
    auto* group = new SGroup(sk("acc.devices"), sk("acc.devices.foot"), rows);
    group->setObjectName("acc-devices");
    if (sessionsGroup_) {
        sessionsLayout_->removeWidget(sessionsGroup_);
        kvRetire(sessionsGroup_);
    }
    sessionsGroup_ = group;
    sessionsLayout_->addWidget(group);
}

// Title and question are passed as functions, so they can be worded again while the dialog is
// open. Without a yes, or with the page gone in the meantime, it ends before a request is sent.
QCoro::Task<> SignedInPage::runRevoke(std::string family) {
    std::weak_ptr<bool> alive = alive_;
    std::function<QString()> title = [] { return st("acc.devices.revoke"); };
    std::function<QString()> message = [] { return st("acc.devices.revoke.confirm"); };
    std::function<QString()> confirmLabel;
    QCoro::Task<bool> asking = confirmDialogOf(this, std::move(title), std::move(message), std::move(confirmLabel));
    const bool yes = co_await std::move(asking);
    if (!yes || !alive.lock()) co_return;
    auto v2 = container_.read(tessaroV2Provider);
    try {
        QCoro::Task<Json> t = v2->revokeSession(family);
        (void)co_await std::move(t);
    } catch (...) {
        // The refreshed list shows whether it went.
    }
    if (alive.lock()) container_.invalidate(sessionsProvider);
}

void SignedInPage::saveName() {
    if (!working_) unawaited(runSaveName());
}

QCoro::Task<> SignedInPage::runSaveName() {
    std::weak_ptr<bool> alive = alive_;
    // Set before refresh(), which then takes the handlers off the buttons. As long as the page
    // lives, every way to the end has to set it back, or the three buttons stay dead; that is why
    // failures are caught here and not passed on.
    working_ = true;
    refresh();
    const std::string name = name_->text().trimmed().toStdString();
    auto v2 = container_.read(tessaroV2Provider);
    auto& controller = container_.notifier(accountProvider);
    std::optional<SLabel> notice;
    try {
        // Both sources of the page are brought up to date: refreshUser() the account state, from
        // which headline and avatar are drawn, and the invalidated provider the profile reply. If
        // the update itself throws, both are skipped and the exception becomes the notice.
        QCoro::Task<Json> t = v2->updateProfile(name, std::nullopt);
        (void)co_await std::move(t);
        QCoro::Task<> r = controller.refreshUser();
        co_await std::move(r);
        // container_ is a member, so the page has to exist here, and the requests may have
        // outlasted it. The service and the controller were fetched before the first wait and do
        // not need the page.
        if (alive.lock()) container_.invalidate(profileProvider);
        notice = sk("saved");
    } catch (...) {
        notice = failureNotice(std::current_exception());
    }
    if (!alive.lock()) co_return;
    profileNotice_ = notice;
    working_ = false;
    refresh();
}

void SignedInPage::changeEmail() {
    if (working_) return;
    const QString address = newEmail_->text().trimmed();
    if (!address.contains(QLatin1Char('@'))) {
        emailNotice_ = sk("acc.err.invalid");
        refresh();
        return;
    }
    unawaited(runChangeEmail());
}

QCoro::Task<> SignedInPage::runChangeEmail() {
    std::weak_ptr<bool> alive = alive_;
    // Both inputs are read before the first wait, so typing during the request does not change
    // what is sent. An account without a password sends nullopt rather than an empty text, as its
    // password field is hidden.
    const bool pw = hasPassword();
    const QString address = newEmail_->text().trimmed();
    const std::optional<std::string> password = pw ? std::optional(emailPassword_->text().toStdString()) : std::nullopt;
    working_ = true;
    refresh();
    auto v2 = container_.read(tessaroV2Provider);
    std::optional<SLabel> notice;
    bool sent = false;
    try {
        QCoro::Task<Json> t = v2->requestEmailChange(address.toStdString(), password);
        (void)co_await std::move(t);
        sent = true;
        // The address is captured by value, because its field is emptied below while the notice
        // must still name it after a language change.
        notice = SLabel::live([address] { return st("acc.email.sent", {{"email", address}}); });
    } catch (...) {
        notice = failureNotice(std::current_exception());
    }
    if (!alive.lock()) co_return;
    // The new profile reply brings the pending address to its row. The fields are emptied after
    // success; after a refusal the input stays for another try.
    if (sent) {
        container_.invalidate(profileProvider);
        newEmail_->setText({});
        emailPassword_->setText({});
    }
    emailNotice_ = notice;
    working_ = false;
    refresh();
}

void SignedInPage::changePassword() {
    if (working_) return;
    // passwordProblem returns a worded text, not a key. It is matched against the "too short"
    // text; whatever differs counts as a mismatch, so a further kind of problem added there would
    // need its own branch here.
    if (auto problem = passwordProblem(uiLang(), newPassword_->text(), repeat_->text())) {
        // Kept by its key, not with the typed passwords, so that it can be worded again.
        passwordNotice_ = sk(*problem == st("acc.pw.short") ? "acc.pw.short" : "acc.pw.mismatch");
        passwordOk_ = false;
        refresh();
        return;
    }
    unawaited(runChangePassword());
}

QCoro::Task<> SignedInPage::runChangePassword() {
    std::weak_ptr<bool> alive = alive_;
    // The same request changes a password or creates the first one; in the second case there is no
    // current password and nullopt is sent for it.
    const bool pw = hasPassword();
    const std::optional<std::string> current = pw ? std::optional(current_->text().toStdString()) : std::nullopt;
    const std::string next = newPassword_->text().toStdString();
    working_ = true;
    refresh();
    auto v2 = container_.read(tessaroV2Provider);
    std::optional<SLabel> notice;
    bool ok = false;
    try {
        QCoro::Task<Json> t = v2->changePassword(current, next);
        (void)co_await std::move(t);
        ok = true;
    } catch (...) {
        notice = failureNotice(std::current_exception());
    }
    if (!alive.lock()) co_return;
    // The profile has to be loaded again: after a first password was created, hasPassword() would
    // otherwise go on answering no and the field for the current password would stay hidden. The
    // typed passwords are cleared here, but kept after a failure.
    if (ok) {
        Haptics::medium();
        container_.invalidate(profileProvider);
        container_.invalidate(sessionsProvider);
        notice = sk("acc.pw.done");
        for (SField* f : {current_, newPassword_, repeat_}) f->setText({});
    }
    passwordNotice_ = notice;
    passwordOk_ = ok;
    working_ = false;
    refresh();
}

void SignedInPage::resend() { unawaited(runResend()); }

// Runs apart from working_, so the three change buttons keep their handlers. The outcome goes to
// the profile notice, the line right above the row that holds the resend button.
QCoro::Task<> SignedInPage::runResend() {
    std::weak_ptr<bool> alive = alive_;
    QCoro::Task<bool> t = container_.notifier(accountProvider).resendVerification();
    const bool ok = co_await std::move(t);
    if (!alive.lock()) co_return;
    profileNotice_ = ok ? lx([](const L10n& l) { return l.linkSent(); }) : lx([](const L10n& l) { return l.errGeneric(); });
    refresh();
}

void SignedInPage::sendSupport() {
    // A message of blanks is not sent, and no notice appears. The subject is not tested here;
    // supportSubject() makes the one to send from whatever was typed.
    if (message_->text().trimmed().isEmpty()) return;
    unawaited(runSupport());
}

QCoro::Task<> SignedInPage::runSupport() {
    std::weak_ptr<bool> alive = alive_;
    // supportLogs() gets the user's privacyLogs setting together with the path, which is empty
    // when there is no log file. If it returns nothing, the message goes out without logs.
    const bool allowed = readPref(container_, prefs::privacyLogs);
    const auto path = AppLog::path();
    const std::optional<QString> logs =
        supportLogs(allowed, path ? QString::fromStdString(path->string()) : QString());
    const QString subject = supportSubject(subject_->text());
    const QString message = message_->text().trimmed();
    QCoro::Task<bool> t = container_.notifier(accountProvider)
                              .sendSupport(subject.toStdString(), message.toStdString(),
                                           logs ? std::optional(logs->toStdString()) : std::nullopt);
    const bool ok = co_await std::move(t);
    if (!alive.lock()) co_return;
    if (ok) {
        subject_->setText({});
        message_->setText({});
    }
    // The outcome lands in the profile notice near the top, which saving the name and resending
    // the link use as well, so the latest of them replaces the one before. The typed message is
    // kept when sending failed.
    profileNotice_ = ok ? lx([](const L10n& l) { return l.supportSent(); }) : lx([](const L10n& l) { return l.errGeneric(); });
    refresh();
}

void SignedInPage::deleteAccount() { unawaited(runDelete()); }

// Asks in a sheet over the whole window, where the user has to type the delete word, then leaves
// the deletion to the controller. A failure gets no notice here; refresh() shows whatever error
// the account state then holds.
QCoro::Task<> SignedInPage::runDelete() {
    std::weak_ptr<bool> alive = alive_;
    QWidget* window = this->window();
    if (!window) co_return;
    auto* sheet = new KvSheet(
        window,
        [](KvSheet* sheet) -> QWidget* {
            const L10n& l = L10n::of();
            auto* title = new SText(l.deleteAccount(), [] { return KvText::headline(); });
            auto* warning = new SText(l.deleteAccountWarning(), [] { return KvText::body(); });
            warning->setWrap(true);
            auto* field = new SField({.hint = l.deleteAccountWord()});
            field->setObjectName("acc-delete-word");
            auto* cancel = new KvButton(l.cancel(), [sheet] { sheet->close(QVariant(false)); }, KvButtonKind::secondary);
            cancel->setExpand(true);
            auto* del = new KvButton(l.delete_(), {}, KvButtonKind::primary);
            del->setObjectName("acc-delete-confirm");
            del->setExpand(true);
            QPointer<KvButton> d = del;
            // Runs at each change of the text and works both ways: the matching word gives the
            // button its action, and a later change that no longer matches takes it away. The
            // button starts with an empty handler, so it does nothing before that.
            auto follow = [sheet, d](const QString& text) {
                if (!d) return;
                if (deleteWordMatches(text, L10n::of().deleteAccountWord()))
                    d->setOnTap([sheet] { sheet->close(QVariant(true)); });
                else
                    d->setOnTap({});
            };
            QObject::connect(field->lineEdit(), &QLineEdit::textChanged, del, follow);
            auto* buttons = new QWidget;
            auto* row = new QHBoxLayout(buttons);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            row->addWidget(cancel, 1);
            row->addWidget(del, 1);
            auto* box = column({title, warning, field, buttons}, 14);
            box->layout()->setContentsMargins(20, 20, 20, 20);
            box->setObjectName("acc-delete-dialog");
            return box;
        },
        KvSheetOptions{.maxWidth = 440}, QColor::fromRgba(0xAA000000));
    sheet->setAccessibleName("delete");
    auto future = sheet->result();
    const QVariant answer = co_await future;
    // An invalid QVariant also converts to false, so a sheet closed without an answer counts as a
    // no.
    if (!answer.toBool() || !alive.lock()) co_return;
    QCoro::Task<bool> t = container_.notifier(accountProvider).deleteAccount();
    // The page may be destroyed during this wait, as the account it shows goes away. Nothing after
    // it uses a member, which is why `alive` is not tested again; code added below that touches
    // the page would need that test.
    if (co_await std::move(t)) Haptics::heavy();
}

}  // namespace tessaro
