// The account part of the settings: the sign-in panel while signed out, otherwise the account
// page (profile, e-mail, password, passkeys, devices, support, sign-out and deletion).
#pragma once

#include "core/ui/settings_kit.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace tessaro {

class KvButton;
struct PasskeyInfo;

class PasskeysGroup : public QWidget {
    Q_OBJECT
public:
    // explicit keeps a bare container from converting silently into a widget. The container is
    // held by reference, so it has to outlive the group.
    explicit PasskeysGroup(tk::ProviderContainer& container, QWidget* parent = nullptr);
    ~PasskeysGroup() override;
    void create();
    void rename(const PasskeyInfo& key);
    void remove(const PasskeyInfo& key);
    std::optional<QString> message() const { return message_; }

private:
    void rebuild();
    QCoro::Task<> runCreate();
    // The id and the current name come by value: a coroutine keeps such parameters in its own
    // frame, while a PasskeyInfo reference, as rename() takes it, could dangle after the first
    // suspension.
    QCoro::Task<> runRename(std::string id, std::string current);
    QCoro::Task<> runRemove(std::string id, std::string name);
    tk::ProviderContainer& container_;
    QVBoxLayout* layout_;
    QWidget* group_ = nullptr;
    bool creating_ = false;
    std::optional<QString> message_;
    bool messageOk_ = false;
    tk::Subscription list_, supported_;
    // A shared flag instead of a plain bool, because a coroutine can hold a weak_ptr to it and ask
    // after a suspension whether the widget still exists, without touching the widget's own
    // memory.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AccountSection : public QWidget {
    Q_OBJECT
public:
    explicit AccountSection(tk::ProviderContainer& container, QWidget* parent = nullptr);

private:
    // none is the starting value and stands apart from the three real states, so whichever of them
    // comes first counts as a change.
    enum class Shown { none, waiting, signedOut, signedIn };
    void follow();
    tk::ProviderContainer& container_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    Shown shown_ = Shown::none;
    tk::Subscription sub_;
};

class SignedInPage : public QWidget {
    Q_OBJECT
public:
    explicit SignedInPage(tk::ProviderContainer& container, QWidget* parent = nullptr);
    ~SignedInPage() override;

    void saveName();
    void changeEmail();
    void changePassword();
    void sendSupport();
    void resend();
    void deleteAccount();

    SField* field(const char* name) const;
    // With no notice this gives an empty string, so the caller needs no check for absence. The
    // same holds for the two getters below.
    QString profileNotice() const { return profileNotice_ ? profileNotice_->text() : QString(); }
    QString emailNotice() const { return emailNotice_ ? emailNotice_->text() : QString(); }
    QString passwordNotice() const { return passwordNotice_ ? passwordNotice_->text() : QString(); }
    bool working() const { return working_; }

private:
    void refresh();
    void rebuildSessions();
    bool hasPassword() const;
    QCoro::Task<> runSaveName();
    QCoro::Task<> runChangeEmail();
    QCoro::Task<> runChangePassword();
    QCoro::Task<> runSupport();
    QCoro::Task<> runResend();
    QCoro::Task<> runDelete();
    QCoro::Task<> runRevoke(std::string family);

    tk::ProviderContainer& container_;
    // These pointers have no initialiser, unlike sessionsGroup_, so the constructor has to set
    // them before anything reads them.
    SField *name_, *newEmail_, *emailPassword_, *current_, *newPassword_, *repeat_, *subject_, *message_;
    bool nameFilled_ = false;
    // Kept as sources, so that they follow the language.
    std::optional<SLabel> profileNotice_, emailNotice_, passwordNotice_;
    bool passwordOk_ = false;
    bool working_ = false;
    // Widgets the refresh updates.
    SText *avatar_, *headline_, *email_, *since_, *profileNoticeText_, *emailNoticeText_, *passwordNoticeText_,
        *pwHeading_, *errorLine_;
    QWidget *verifiedPill_, *unverifiedPill_, *verifyRow_, *pendingRow_;
    class SRow* methodsRow_;
    class SRow* pendingRowView_;
    class SRow* deleteRow_;
    KvButton *saveName_, *changeEmail_, *savePassword_;
    QWidget* sessionsHolder_;
    QVBoxLayout* sessionsLayout_;
    QWidget* sessionsGroup_ = nullptr;
    tk::Subscription account_, profile_, sessions_;
    // Serves the same purpose as in PasskeysGroup: the run methods are coroutines and can resume
    // after the page has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
