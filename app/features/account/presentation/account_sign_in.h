// The one sign-in form (Apple, Google, passkey, e-mail and password), the "/login" page that
// shows it in a frosted card, and the sheets this platform shows while a sign-in waits on the
// browser or on a security key.
#pragma once

#include "core/ui/kv_pressable.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tessaro {

class KvButton;
class KvSheet;
class SField;
class SText;
class AccountController;

// The glyphs drawn by us: an apple silhouette and the four-colour "G".
void paintAppleGlyph(QPainter& p, const QRectF& box, const QColor& color);
void paintGoogleGlyph(QPainter& p, const QRectF& box);

class ProviderButton : public KvPressable {
    Q_OBJECT
public:
    enum class Glyph { apple, google, fingerprint };
    ProviderButton(QString label, Glyph glyph, bool dark, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    Glyph glyph_;
    bool dark_;
};

class AccountSignIn : public QWidget {
    Q_OBJECT
public:
    explicit AccountSignIn(tk::ProviderContainer& container, QWidget* parent = nullptr);
    ~AccountSignIn() override;

    bool registerMode() const { return register_; }
    void setRegisterMode(bool on);
    // The same as the buttons.
    void submit();
    void forgotPassword();
    void signInApple();
    void signInGoogle();
    void signInPasskey();

    // For tests and automation.
    SField* emailField() const { return email_; }
    SField* passwordField() const { return password_; }
    SField* nameField() const { return name_; }
    KvButton* primaryButton() const { return primary_; }
    ProviderButton* passkeyButton() const { return passkey_; }
    QString errorText() const;
    QString infoText() const;
    void setPasskeysSupported(bool supported);

protected:
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    void retranslate();
    QString lang() const;
    QCoro::Task<> runWeb(bool apple);
    QCoro::Task<> runSubmit();
    QCoro::Task<> runForgot();
    QCoro::Task<> askPasskeySupport();

    // Which notice the line under the fields shows; its text is read in the current language.
    enum class Notice { none, resetSent };
    std::optional<QString> noticeText() const;

    tk::ProviderContainer& container_;
    bool register_ = false;
    Notice notice_ = Notice::none;
    bool passkeysSupported_ = false;
    SText* pitch_ = nullptr;
    ProviderButton* apple_ = nullptr;
    ProviderButton* google_ = nullptr;
    ProviderButton* passkey_ = nullptr;
    SText* orEmail_ = nullptr;
    SField* name_ = nullptr;
    SField* email_ = nullptr;
    SField* password_ = nullptr;
    SText* error_ = nullptr;
    SText* infoLine_ = nullptr;
    KvButton* primary_ = nullptr;
    KvPressable* modeLink_ = nullptr;
    SText* modeText_ = nullptr;
    KvPressable* forgot_ = nullptr;
    SText* forgotText_ = nullptr;
    tk::Subscription sub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The page of "/login": no way out but signing in.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(tk::ProviderContainer& container, QWidget* parent = nullptr);
    AccountSignIn* panel() const { return panel_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    SText* title_;
    SText* body_;
    AccountSignIn* panel_;
};

// The sheet over the window while a sign-in waits: `cancel` runs on its Cancel button.
KvSheet* showSignInWaitSheet(QWidget* context, const QString& text, std::function<void()> cancel);
// The PIN dialog of a security key: the PIN, or none when cancelled.
QCoro::Task<std::optional<std::string>> askSecurityKeyPin(QWidget* context);

// Installs the PIN prompt over the program's main window.
void installAccountScreens();

}  // namespace tessaro
