/*
 * Fetches a small JSON feed, decides whether it names a newer version and reports the result.
 * start() and the daily task go through checkIfDue(), a user's request calls checkForUpdates()
 * directly, and both paths end in finish(), which records the time and calls report_. The body is
 * judged by evaluate(). checking_ allows one request at a time, and callbacks hold a weak
 * reference to alive_ so that they do nothing once the object is gone.
 */
#include "runner/updater.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>

#include "core/app_log.h"
#include "core/prefs/key_value_store.h"
#include "core/ui/await_dialog.h"
#include "l10n/l10n.h"
#include "runner/desktop_bridge.h"
#include "runner/generated_plugins.h"

namespace runner {

namespace {

// 65536 bytes, the limit for the feed and for distribution.json alike.
constexpr qint64 kMaxFeedBytes = 64 * 1024;

// Message boxes opened and awaited, never exec(): a nested loop would run the whole program
// under this call. Arguments by value: the window may be gone when the box closes.
QCoro::Task<> askToDownload(QPointer<QWidget> parent, QString text, QUrl page) {
    const tessaro::L10n& l10n = tessaro::L10n::of();
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(l10n.hostUpdateTitle());
    box->setText(text);
    QPushButton* open = box->addButton(l10n.hostUpdateDownload(), QMessageBox::AcceptRole);
    box->addButton(l10n.hostUpdateLater(), QMessageBox::RejectRole);
    // The box is a child of the parent window and may be destroyed with it during the wait, so it
    // is reached through the guard afterwards.
    QPointer<QMessageBox> guard(box);
    QCoro::Task<std::optional<int>> closing = tessaro::awaitDialog(box, parent.data());
    const std::optional<int> code = co_await std::move(closing);
    // The guard is tested first: once the box is gone, its button is gone too and there is nothing
    // to compare.
    const bool download = guard && guard->clickedButton() == open;
    if (guard) guard->deleteLater();
    if (code && download) openExternalUrl(page);
}

QCoro::Task<> tell(QPointer<QWidget> parent, QMessageBox::Icon icon, QString title, QString text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    QPointer<QMessageBox> guard(box);
    QCoro::Task<std::optional<int>> closing = tessaro::awaitDialog(box, parent.data());
    co_await std::move(closing);
    if (guard) guard->deleteLater();
}

}  // namespace

void Updater::showOutcome(const Outcome& outcome, bool userInitiated, const QString& current, QWidget* parent) {
    const tessaro::L10n& l10n = tessaro::L10n::of();
    const QPointer<QWidget> owner(parent);
    using Kind = Outcome::Kind;
    // A newer version is shown for automatic and requested checks alike, so this case comes before
    // the test of userInitiated.
    if (outcome.kind == Kind::available) {
        tessaro::unawaited(askToDownload(owner, l10n.hostUpdateAvailable(outcome.version, current), outcome.page));
    } else if (!userInitiated) {
        // Automatic checks speak up only when there is something to get.
        if (outcome.kind == Kind::failed) tessaro::AppLog::write("Updater: " + outcome.error.toStdString());
    } else if (outcome.kind == Kind::upToDate) {
        tessaro::unawaited(tell(owner, QMessageBox::Information, l10n.hostUpdateTitle(), l10n.hostUpdateUpToDate(current)));
    } else {
        tessaro::unawaited(tell(owner, QMessageBox::Warning, l10n.hostUpdateTitle(), l10n.hostUpdateFailed(outcome.error)));
    }
}

bool Updater::directDistribution(const QString& folder) {
    QFile file(folder + "/distribution.json");
    // A missing, unreadable or oversized file counts as no.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFeedBytes) return false;
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    QJsonValue flag = doc.object().value("TessaroDirectDistribution");
    // The string "true" or the number 1 is not enough.
    return flag.isBool() && flag.toBool();
}

std::optional<QUrl> Updater::checkedFeedUrl(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() == "https") return url;
    // Compares the host as text, so "localhost" over http is refused.
    if (url.scheme() == "http" && url.host() == "127.0.0.1") return url;
    return std::nullopt;
}

// Parts are compared as numbers, not as text: "1.10" is newer than "1.9", and "1.2" equals
// "1.2.0". A part that is not a whole number counts as 0.
int Updater::compareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.split('.'), pb = b.split('.');
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        long long x = i < pa.size() ? pa[i].toLongLong() : 0;
        long long y = i < pb.size() ? pb[i].toLongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

Updater::Updater(std::shared_ptr<tessaro::KeyValueStore> prefs, QString feedUrl, QString currentVersion, Report report)
    : prefs_(std::move(prefs)), feedUrl_(std::move(feedUrl)), currentVersion_(std::move(currentVersion)),
      report_(std::move(report)) {
    if (!report_) {
        // The version is copied into the lambda, while the window is asked for at each report, so
        // a window created or replaced later is the one used.
        QString current = currentVersion_;
        report_ = [current](const Outcome& o, bool user) {
            showOutcome(o, user, current, DesktopBridge::shared().window());
        };
    }
}

Updater::~Updater() { *alive_ = false; }

void Updater::start() {
    checkIfDue();
    std::weak_ptr<bool> alive = alive_;
    daily_ = tk::Scheduler::current().periodic(kDay, [this, alive] {
        if (!alive.expired()) checkIfDue();
    });
}

void Updater::checkIfDue() {
    if (!automaticChecks()) return;
    double now = double(QDateTime::currentSecsSinceEpoch());
    // With no recorded check the last time is 0, so a first start is due at once.
    if (now - lastCheckSeconds() > 24.0 * 60 * 60) checkForUpdates(false);
}

// Automatic checks are on until the user has chosen otherwise.
bool Updater::automaticChecks() const { return prefs_->getBool(kAutoKey).value_or(true); }

double Updater::lastCheckSeconds() const {
    if (auto d = prefs_->getDouble(kLastCheckKey)) return *d;
    return 0;
}

void Updater::setAutomaticChecks(bool on) {
    // A store that cannot save is logged and the exception stops here, so it does not reach the
    // channel handler that calls this.
    try {
        prefs_->setBool(kAutoKey, on);
    } catch (const std::exception& e) {
        tessaro::AppLog::write(std::string("Updater: setting not saved: ") + e.what());
    }
}

Updater::Outcome Updater::evaluate(const QByteArray& body) const {
    Outcome out;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    QJsonObject feed = doc.object();
    QString version = feed.value("version").toString();
    QUrl page(feed.value("url").toString(), QUrl::StrictMode);
    // An unreadable body yields an empty object and an empty version above, so these tests can
    // follow the lookups. The outcome starts as failed; an early return needs to set just the
    // error.
    if (error.error != QJsonParseError::NoError || !doc.isObject() || version.isEmpty()) {
        out.error = QStringLiteral("the update feed is not readable");
        return out;
    }
    out.version = version;
    // Comes before the page is checked, so a feed without a usable page is still a valid answer
    // when there is nothing newer.
    if (compareVersions(version, currentVersion_) <= 0) {
        out.kind = Outcome::Kind::upToDate;
        return out;
    }
    // Only a web page is ever opened, and only over https.
    if (!page.isValid() || page.scheme() != "https" || page.host().isEmpty()) {
        out.error = QStringLiteral("the update feed has no https download page");
        return out;
    }
    out.kind = Outcome::Kind::available;
    out.page = page;
    return out;
}

void Updater::checkForUpdates(bool userInitiated) {
    // A call during a running check is dropped; the outcome is reported with the userInitiated
    // value of the check that is running.
    if (checking_) return;
    auto url = checkedFeedUrl(feedUrl_);
    // The address is checked before checking_ is set, as this path reports at once and has no
    // reply that would clear the flag.
    if (!url) {
        finish({Outcome::Kind::failed, {}, {}, QStringLiteral("no https update feed is set (TESSARO_UPDATE_URL)")},
               userInitiated);
        return;
    }
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    checking_ = true;
    QNetworkRequest request(*url);
    request.setTransferTimeout(15000);
    // Follows redirects, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    auto body = std::make_shared<QByteArray>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        // Takes at most one byte more than allowed, enough to show that the limit is passed: with
        // 65000 bytes held, up to 537 more are read. abort() then leads to the finished handler.
        body->append(reply->read(kMaxFeedBytes + 1 - body->size()));
        if (body->size() > kMaxFeedBytes) reply->abort();
    });
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, alive, reply, body, userInitiated] {
        reply->deleteLater();
        // alive_ is the last member and so is destroyed first. A reply that finishes while
        // network_ is being torn down finds it expired and leaves the members alone.
        if (alive.expired()) return;
        // Cleared before finish(), so the report may start another check.
        checking_ = false;
        body->append(reply->readAll());
        Outcome outcome;
        // Size is tested before the network error, because an aborted reply also carries an error
        // and would hide the real reason.
        if (body->size() > kMaxFeedBytes) {
            outcome.error = QStringLiteral("the update feed is too large");
        } else if (reply->error() != QNetworkReply::NoError) {
            outcome.error = reply->errorString();
        } else {
            outcome = evaluate(*body);
        }
        finish(outcome, userInitiated);
    });
}

void Updater::finish(const Outcome& outcome, bool userInitiated) {
    // A failed check leaves the old time in place, so it does not postpone the next automatic one.
    if (outcome.kind != Outcome::Kind::failed) {
        try {
            prefs_->setDouble(kLastCheckKey, double(QDateTime::currentSecsSinceEpoch()));
        } catch (...) {
        }
    }
    if (report_) report_(outcome, userInitiated);
}

}  // namespace runner
