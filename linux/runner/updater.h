// The update check of the direct distribution (only when <executable folder>/distribution.json
// says "TessaroDirectDistribution": true). It reads a small JSON feed, compares versions and
// at most opens the https download page in the browser: it never downloads or runs code.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "runner/system_bridge.h"
#include "toolkit/async/scheduler.h"

class QNetworkAccessManager;
class QWidget;

namespace tessaro {
class KeyValueStore;
}

namespace runner {

class Updater final : public UpdateControl {
public:
    static constexpr const char* kAutoKey = "updates.auto";
    static constexpr const char* kLastCheckKey = "updates.lastCheck";
    static constexpr tk::Millis kDay{24LL * 60 * 60 * 1000};

    struct Outcome {
        enum class Kind { upToDate, available, failed } kind = Kind::failed;
        QString version;   // the feed's version
        QUrl page;         // the download page (https)
        QString error;
    };
    // How an outcome is shown; the default asks with message boxes.
    using Report = std::function<void(const Outcome&, bool userInitiated)>;
    // The default: a message box over `parent`, opened and awaited (the call returns at once).
    // Download opens the page; nothing happens once `parent` is gone.
    static void showOutcome(const Outcome& outcome, bool userInitiated, const QString& current, QWidget* parent);

    // True when `folder`/distribution.json holds "TessaroDirectDistribution": true (a JSON Boolean).
    static bool directDistribution(const QString& folder);
    // The feed address when it is https, or http to 127.0.0.1; nothing otherwise.
    static std::optional<QUrl> checkedFeedUrl(const QString& text);
    // <0, 0, >0 as dotted version a is older, equal or newer than b; missing parts count as 0.
    static int compareVersions(const QString& a, const QString& b);

    Updater(std::shared_ptr<tessaro::KeyValueStore> prefs, QString feedUrl, QString currentVersion, Report report = {});
    ~Updater() override;

    // Checks at once when the last check is over a day old, then every day.
    void start();

    bool automaticChecks() const override;
    double lastCheckSeconds() const override;
    void checkForUpdates(bool userInitiated) override;
    void setAutomaticChecks(bool on) override;

    // Reads a feed body (tests and the network path).
    Outcome evaluate(const QByteArray& body) const;

private:
    void checkIfDue();
    void finish(const Outcome& outcome, bool userInitiated);

    std::shared_ptr<tessaro::KeyValueStore> prefs_;
    QString feedUrl_;
    QString currentVersion_;
    Report report_;
    std::unique_ptr<QNetworkAccessManager> network_;
    tk::ScopedTask daily_;
    bool checking_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace runner
