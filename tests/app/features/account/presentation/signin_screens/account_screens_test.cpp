/*
 * Drives the sign-in panel, the signed-in account page and the passkeys group as real Qt widgets
 * against a fake HTTP server, and checks the texts shown, which controls react and what was sent.
 * The rig wires a provider container to the test's account and service; a test then fills fields,
 * triggers an action and spins the event loop until the expected text or state appears, because
 * answers arrive asynchronously. The current language is shared by the whole process, so it is set
 * to English for each rig, and tests that switch to Italian switch back at their end.
 */
#include <gtest/gtest.h>

#include "app/app_panels.h"
#include "core/ui/kv_button.h"
#include "features/account/application/account_providers.h"
#include "features/account/presentation/account_section.h"
#include "features/account/presentation/account_sign_in.h"
#include "features/account/data/tessaro_v2.h"
#include "core/ui/settings_kit.h"
#include "features/settings/presentation/settings_screen.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"

#include "app/features/account/account_test_util.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <thread>

using namespace tessaro;
using namespace tessaro::test;
using Response = FakeHttpServer::Response;

namespace {

// The settings kit's views carry no meta-object, so findChildren<T*> would hand back any widget.
template <class T>
QList<T*> kidsOf(QObject* root) {
    // Descendants at any depth are searched, and the result keeps the order in which findChildren
    // returns them.
    QList<T*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    return out;
}

// A container wired to a fake service on 127.0.0.1; passkeys unsupported.
struct ScreenRig : AccountRig {
    // Created in the constructor body, because its overrides need the account and the service
    // object made there.
    std::unique_ptr<tk::ProviderContainer> container;
    ScreenRig() {
        // The tests compare literal English texts. Setting the language here also undoes a switch
        // left behind by a test that stopped at a failed assertion.
        L10n::setCurrent(lookupL10n("en"));
        auto v2 = std::make_shared<TessaroV2>(api, "en");
        // Completed before its future is handed out, so widgets find the answer "not supported"
        // waiting for them.
        tk::Completer<bool> unsupported;
        unsupported.complete(false);
        container = std::make_unique<tk::ProviderContainer>(std::vector<tk::ProviderOverride>{
            accountProvider.overrideWith([a = account](tk::Ref&) { return a; }),
            tessaroV2Provider.overrideWithValue(v2),
            passkeysSupportedProvider.overrideWithValue(unsupported.future()),
        });
        // Nothing has been signed in yet, so a test starts signed out unless it calls signInUser.
        drive(account->restore());
    }
    // Takes the user as JSON text, stores the session and restores again, so that the controller
    // picks it up. The callers register their server routes first, as restoring may already use
    // them.
    void signInUser(const std::string& user) {
        signIn("a", "r", 3600, user);
        drive(account->restore());
    }
};

// Replaces the whole text at once without key events, so a second call overwrites the first.
void type(SField* f, const QString& text) {
    f->setText(text);
}

}  // namespace

TEST(SignInPanel, PasswordSignInShowsTheErrorAndBusyDisablesOnlyTheButtons) {
    ScreenRig rig;
    rig.server.route("POST", "/auth/password", [](const FakeHttpServer::Request&) {
        return Response::json({{"error", "invalid_credentials"}}, 401);
    });
    AccountSignIn panel(*rig.container);
    panel.resize(420, 700);
    panel.show();
    type(panel.emailField(), "ann@example.com");
    type(panel.passwordField(), "wrong-one");
    // The answer can only be handled once the event loop runs, so the checks that follow see the
    // busy state reliably, however fast the server is.
    panel.submit();
    // While the request runs nothing but the links reacts.
    EXPECT_EQ(panel.primaryButton()->label(), "…");
    EXPECT_FALSE(panel.primaryButton()->isActive());
    EXPECT_FALSE(panel.findChild<ProviderButton*>("signin-google")->isActive());
    EXPECT_TRUE(panel.findChild<KvPressable*>("signin-forgot")->isActive());
    // The server's error code is turned into a sentence for the user, and the button gets its
    // label back and reacts again.
    ASSERT_TRUE(spinFor([&] { return panel.errorText() == "Wrong e-mail or password."; }));
    EXPECT_EQ(panel.primaryButton()->label(), "Sign in");
    EXPECT_TRUE(panel.primaryButton()->isActive());
    // The rig reports passkeys as unsupported, so their button stays hidden.
    EXPECT_FALSE(panel.passkeyButton()->isVisible());
    ASSERT_EQ(rig.server.requestsTo("POST", "/auth/password").size(), 1u);
    EXPECT_EQ(rig.server.requestsTo("POST", "/auth/password")[0].json()["password"], "wrong-one");
}

TEST(SignInPanel, RegisterAndForgottenPassword) {
    ScreenRig rig;
    rig.server.route("POST", "/auth/register", Response::json({{"error", "email_taken"}}, 409));
    rig.server.route("POST", "/auth/forgot", Response::json({{"error", "boom"}}, 500));
    AccountSignIn panel(*rig.container);
    panel.show();
    panel.setRegisterMode(true);
    EXPECT_TRUE(panel.nameField()->isVisible());
    EXPECT_EQ(panel.primaryButton()->label(), "Create my account");
    // A name of spaces counts as none: the key is left out of the request, not sent as an empty
    // string.
    type(panel.nameField(), "   ");
    type(panel.emailField(), "ann@example.com");
    type(panel.passwordField(), "longenough");
    panel.submit();
    ASSERT_TRUE(spinFor([&] { return rig.server.requestsTo("POST", "/auth/register").size() == 1; }));
    EXPECT_FALSE(rig.server.requestsTo("POST", "/auth/register")[0].json().contains("name"));
    // Wait for the refused registration to be fully handled before the form changes mode, or it
    // would still be busy during the next steps.
    ASSERT_TRUE(spinFor([&] { return !rig.account->state().busy; }));

    panel.setRegisterMode(false);
    type(panel.emailField(), "no-at-sign");
    panel.forgotPassword();
    // Gives a request that was wrongly started the chance to show up before the log is checked.
    QApplication::processEvents();
    // An address without an @ is stopped in the panel: nothing is sent and no confirmation
    // appears.
    EXPECT_TRUE(rig.server.requestsTo("POST", "/auth/forgot").empty());
    EXPECT_EQ(panel.infoText(), "");
    // A failed request still shows the confirmation: nothing tells whether the account exists.
    type(panel.emailField(), "ann@example.com");
    panel.forgotPassword();
    ASSERT_TRUE(spinFor([&] { return panel.infoText() == "If an account exists, a reset link has just been sent."; }));
    // A total of one also shows that the earlier attempt with the bad address never sent anything
    // late.
    EXPECT_EQ(rig.server.requestsTo("POST", "/auth/forgot").size(), 1u);

    // The confirmation follows a language change like the rest of the form.
    L10n::setCurrent(lookupL10n("it"));
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns, so the new text can be checked without
    // spinning.
    QApplication::sendEvent(&panel, &change);
    const QString italian = lookupL10n("it")->forgotSent();
    // Makes sure the two languages differ here; otherwise the next check would pass without any
    // rewording.
    EXPECT_NE(italian, "If an account exists, a reset link has just been sent.");
    EXPECT_EQ(panel.infoText(), italian);
    L10n::setCurrent(lookupL10n("en"));
}

TEST(AccountPage, ChecksNoticesAndFailingSessions) {
    ScreenRig rig;
    rig.server.route("GET", "/v1/me", Response::json({{"user", {{"id", "u1"}, {"email", "ann@example.com"},
                                                                {"name", "Ann"}, {"emailVerified", true}}}}));
    rig.server.route("GET", "/v2/me/profile",
                     Response::json({{"user", {{"has_password", true}, {"providers", {"google"}},
                                               {"created_at", "2024-01-05T10:00:00Z"}}}}));
    // Only the device list fails; the profile answers normally, so the rest of the page must still
    // fill in.
    rig.server.route("GET", "/v2/me/sessions", Response::json({{"error", "boom"}}, 500));
    rig.server.route("PUT", "/v2/me/password", Response::json({{"error", "too_similar"}}, 422));
    rig.server.route("POST", "/v1/support", Response::json({{"ok", true}}));
    rig.signInUser(R"({"id":"u1","email":"ann@example.com","name":"Ann","emailVerified":true})");
    ASSERT_TRUE(rig.account->state().user);

    AccountSection section(*rig.container);
    section.resize(600, 2400);
    section.show();
    auto* page = section.findChild<SignedInPage*>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->field("acc-name")->text(), "Ann");
    // A failed device list is said, never shown as "No other device.".
    ASSERT_TRUE(spinFor([&] {
        // Looked up again on every turn, and a group that does not exist yet counts as not ready.
        auto* devices = section.findChild<SGroup*>("acc-devices");
        auto rows = devices ? kidsOf<SRow>(devices) : QList<SRow*>();
        return rows.size() == 1 && rows[0]->titleText()->text() == "Something went wrong. Please try again.";
    }));
    auto* methods = section.findChild<SRow*>("acc-methods");
    // Built from the profile: has_password gives the first part, the "google" provider the second.
    ASSERT_TRUE(spinFor([&] { return methods->subtitleText()->text() == "Email and password · Google"; }));
    EXPECT_TRUE(section.findChild<QWidget*>("acc-verified")->isVisible());

    // The field sends says whether the request may reach the server or the page must stop it
    // first.
    struct Case { QString pw, repeat, notice; bool sends; };
    // The checks run in order. "1234567" is too short and also differs from its repeat, and the
    // length is reported; with eight characters the difference is; only the matching pair is sent,
    // and the server's "too_similar" then becomes the general field notice.
    const Case cases[] = {
        {"1234567", "7654321", "8 characters minimum.", false},
        {"12345678", "12345679", "The two passwords differ.", false},
        {"12345678", "12345678", "Check the fields you entered.", true},
    };
    for (const auto& c : cases) {
        // The server log grows over the rounds, so each round compares with the count taken at its
        // start.
        const size_t before = rig.server.requestsTo("PUT", "/v2/me/password").size();
        page->field("acc-pw-current")->setText("old-password");
        page->field("acc-pw-new")->setText(c.pw);
        page->field("acc-pw-repeat")->setText(c.repeat);
        page->changePassword();
        // The notice alone is not enough: the page must also have finished working before the next
        // round fills the fields again.
        ASSERT_TRUE(spinFor([&] { return page->passwordNotice() == c.notice && !page->working(); })) << c.notice.toStdString();
        EXPECT_EQ(rig.server.requestsTo("PUT", "/v2/me/password").size(), before + (c.sends ? 1 : 0));
    }
    EXPECT_EQ(rig.server.requestsTo("PUT", "/v2/me/password")[0].json()["current"], "old-password");

    page->field("acc-email-new")->setText("no-at-sign");
    page->changeEmail();
    // Checked without waiting, because the address is judged in the page before any request is
    // made.
    EXPECT_EQ(page->emailNotice(), "Check the fields you entered.");
    EXPECT_TRUE(rig.server.requestsTo("POST", "/v2/me/email").empty());

    // A blank subject is replaced by "Tessaro", and the message "  It broke " is sent as "It
    // broke".
    page->field("acc-support-subject")->setText("   ");
    page->field("acc-support-message")->setText("  It broke ");
    page->sendSupport();
    ASSERT_TRUE(spinFor([&] { return page->profileNotice() == "Message sent, we will reply by e-mail."; }));
    const auto sent = rig.server.requestsTo("POST", "/v1/support");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["subject"], "Tessaro");
    EXPECT_EQ(sent[0].json()["message"], "It broke");
    // The message field is emptied once the message has been sent.
    EXPECT_EQ(page->field("acc-support-message")->text(), "");
}

namespace {

// Every text the section shows, in widget order: labels, pills, buttons, placeholders, tooltips
// and the names read out for pressables.
QStringList shownTexts(QWidget& root) {
    QStringList out;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        // A widget adds at most one text from this chain. Pressables are tested separately below,
        // so a button that is also pressable adds its accessible name as well as its label.
        if (auto* t = dynamic_cast<SText*>(w)) out << t->text();
        else if (auto* b = dynamic_cast<KvButton*>(w)) out << b->label();
        else if (auto* e = dynamic_cast<QLineEdit*>(w)) out << e->placeholderText();
        if (dynamic_cast<KvPressable*>(w)) out << w->accessibleName();
        // Empty tooltips are skipped, but empty labels and placeholders stay in the list as
        // entries of their own.
        if (!w->toolTip().isEmpty()) out << w->toolTip();
    }
    return out;
}

}  // namespace

// A language change rewords the signed-in page where it stands in the settings: the same
// widgets, what the user typed kept, the texts made from the account (member since, sign-in methods, the devices) and a
// shown notice in the new language, as a page built afresh would show them.
TEST(AccountPage, LanguageChangeRewordsThePageInPlace) {
    ScreenRig rig;
    rig.server.route("GET", "/v1/me", Response::json({{"user", {{"id", "u1"}, {"email", "ann@example.com"},
                                                                {"name", "Ann"}, {"emailVerified", false}}}}));
    rig.server.route("GET", "/v2/me/profile",
                     Response::json({{"user", {{"has_password", false}, {"providers", {"google"}},
                                               {"created_at", "2024-01-05T10:00:00Z"}}},
                                     {"pending_email", "new@example.com"}}));
    // Two sessions of different kinds, the current device and a suspicious agent, give the two
    // rows that the ready check below waits for.
    rig.server.route("GET", "/v2/me/sessions",
                     Response::json({{"sessions",
                                      {{{"family", "f1"}, {"platform", "linux"}, {"current", true},
                                        {"last_seen", "2024-01-05T10:00:00Z"}},
                                       {{"family", "f2"}, {"kind", "agent"}, {"suspicious", true},
                                        {"last_seen", "2024-01-04T10:00:00Z"}}}}}));
    rig.signInUser(R"({"id":"u1","email":"ann@example.com","name":"Ann","emailVerified":false})");
    // Points the application's home at the rig's temporary folder while the settings screens
    // exist; it is unset at the end so that later tests do not inherit it.
    qputenv("TESSARO_HOME", rig.dir.path().toUtf8());
    AppSettingsParts parts;
    // Tells when a screen has loaded: two device rows, a sign-in methods text longer than a lone
    // "…", and no row still titled "…". Both screens go through it, so they are compared in the
    // same state.
    auto ready = [](QWidget& s) {
        auto* devices = s.findChild<SGroup*>("acc-devices");
        auto* methods = s.findChild<SRow*>("acc-methods");
        if (!devices || kidsOf<SRow>(devices).size() != 2 || !methods || methods->subtitleText()->text().size() < 2)
            return false;
        // Nothing still loading (the passkeys).
        for (SRow* row : kidsOf<SRow>(&s))
            if (row->titleText()->text() == QStringLiteral("…")) return false;
        return true;
    };

    // The whole settings screen is used, not just the account section, so the language event has
    // to travel down to the page.
    SettingsScreen section(*rig.container, parts, SettingsSection::account);
    section.resize(1100, 2600);
    section.show();
    ASSERT_TRUE(spinFor([&] { return ready(section); }));
    auto* page = section.findChild<SignedInPage*>();
    ASSERT_TRUE(page);
    // Differs from the account's name "Ann", so a page that refilled its fields on the language
    // change would be noticed.
    page->field("acc-name")->setText("Annie typed");
    // Five characters are below the minimum of eight, so the notice is there at once and no
    // request is made.
    page->field("acc-pw-new")->setText("short");
    page->field("acc-pw-repeat")->setText("short");
    page->changePassword();
    ASSERT_EQ(page->passwordNotice(), "8 characters minimum.");
    // Lets leftover work from the steps above finish, so it cannot change the widgets after the
    // snapshot is taken.
    QApplication::processEvents();
    const QList<QWidget*> before = section.findChildren<QWidget*>();
    const QStringList english = shownTexts(section);

    L10n::setCurrent(lookupL10n("it"));
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&section, &change);
    QApplication::processEvents();
    // Compares pointers in order: a widget that was rebuilt, added, removed or moved would make
    // the lists differ.
    EXPECT_EQ(section.findChildren<QWidget*>(), before);
    EXPECT_EQ(page->field("acc-name")->text(), "Annie typed");
    EXPECT_EQ(page->passwordNotice(), st(QStringLiteral("it"), "acc.pw.short"));
    const QStringList inPlace = shownTexts(section);
    EXPECT_NE(inPlace.join('|').toStdString(), english.join('|').toStdString());

    // Built while Italian is current, this second screen is the reference for what the reworded
    // one has to show.
    SettingsScreen fresh(*rig.container, parts, SettingsSection::account);
    fresh.resize(1100, 2600);
    fresh.show();
    ASSERT_TRUE(spinFor([&] { return ready(fresh); }));
    QApplication::processEvents();
    const QStringList built = shownTexts(fresh);
    // The only difference allowed: the notice the first page still shows, empty on the fresh one.
    QStringList shown = inPlace;
    // The fresh page has an empty label where the first one shows its notice. Blanking that entry,
    // rather than removing it, keeps the later positions aligned.
    const qsizetype notice = shown.indexOf(st(QStringLiteral("it"), "acc.pw.short"));
    ASSERT_GE(notice, 0);
    shown[notice] = QString();
    // Must hold before the loop, which reads both lists by the same index.
    ASSERT_EQ(shown.size(), built.size());
    // The typed name does not disturb the comparison, since shownTexts reads only the placeholder
    // of a line edit. The index is printed to help find the widget that differs.
    for (int i = 0; i < built.size(); ++i) EXPECT_EQ(shown[i].toStdString(), built[i].toStdString()) << i;
    L10n::setCurrent(lookupL10n("en"));
    qunsetenv("TESSARO_HOME");
}

TEST(PasskeysGroupView, SignedOutListsNothingWithoutARequest) {
    ScreenRig rig;
    PasskeysGroup group(*rig.container);
    group.show();
    ASSERT_TRUE(spinFor([&] {
        auto rows = kidsOf<SRow>(&group);
        return rows.size() == 1 && rows[0]->titleText()->text() == "No passkeys yet.";
    }));
    // The empty list is known from being signed out, so the server is never asked, and no button
    // to create a passkey is offered.
    EXPECT_TRUE(rig.server.requests().empty());
    EXPECT_FALSE(group.findChild<QWidget*>("passkey-create"));
}

TEST(SignInPanel, BrowserSignInWaitsUnderASheetThatCancels) {
    ScreenRig rig;
    // The browser takes its time: the sheet is up meanwhile.
    rig.server.route("GET", "/auth/google/start", [](const FakeHttpServer::Request&) {
        Response r;
        // The request is left hanging, so no answer can end the sign-in before the cancel does.
        r.neverAnswer = true;
        return r;
    });
    QWidget window;
    window.resize(600, 800);
    // The window owns the panel. It is declared after the rig and therefore destroyed first, so
    // the panel is gone before the container it refers to.
    auto* panel = new AccountSignIn(*rig.container, &window);
    panel->resize(420, 700);
    window.show();
    panel->signInGoogle();
    QWidget* sheet = nullptr;
    // The condition stores the pointer as it searches, so the sheet is at hand once the wait ends.
    ASSERT_TRUE(spinFor([&] { return (sheet = window.findChild<QWidget*>("signin-wait")) != nullptr; }));
    bool saysWait = false;
    for (SText* t : kidsOf<SText>(sheet)) saysWait |= t->text() == "Finish signing in in your browser.";
    EXPECT_TRUE(saysWait);
    auto* cancel = sheet->findChild<KvButton*>("signin-wait-cancel");
    ASSERT_TRUE(cancel);
    // A real click on the button, not a call to a method, so its connection to the sign-in is
    // tested too.
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    // Cancelling has to release the account as well as end the wait: it is no longer busy and
    // nobody is signed in.
    ASSERT_TRUE(spinFor([&] { return !rig.account->state().busy; }));
    EXPECT_FALSE(rig.account->state().user);
    // A cancelled sign-in is no failure.
    EXPECT_EQ(panel->errorText(), "");
}
