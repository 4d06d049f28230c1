// The toolkit plug-ins, registered in a fixed order, one registrar per plug-in name, and the
// three the host installs itself: app links, web sign-in and bringing the window forward.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

namespace runner {

// Registers every plug-in with a registrar on `messenger`. Later calls do nothing.
void registerGeneratedPlugins(tk::BinaryMessenger& messenger);
// The plug-in names in registration order, as registered so far.
const std::vector<std::string>& registeredPluginNames();

// How the host opens an address in the desktop's browser or mail program; replaceable for tests.
using UrlHandler = std::function<bool(const QUrl&)>;
void setUrlHandler(UrlHandler handler);
bool openExternalUrl(const QUrl& url);

// "tessaro/links": the "tessaro:" link the program was started with, later links as "link".
class AppLinksPlugin {
public:
    static AppLinksPlugin& shared();
    void install(tk::BinaryMessenger& messenger);
    // The launch arguments to take the initial link from (the program's own by default).
    void setLaunchArguments(std::vector<std::string> args) { args_ = std::move(args); }
    std::string initialLink() const;
    // Hands a link to App; not awaited.
    void deliver(const std::string& link);

private:
    std::unique_ptr<tk::MethodChannel> channel_;
    std::vector<std::string> args_;
    bool argsSet_ = false;
};

// "tessaro/webauth": sign-in in the browser; the answer is the first link of the caller's
// scheme that reaches the program.
class WebAuthPlugin {
public:
    static WebAuthPlugin& shared();
    void install(tk::BinaryMessenger& messenger);
    // True when the link ended the running sign-in (it then goes nowhere else).
    bool offerLink(const std::string& link);
    bool running() const { return pending_ != nullptr; }

private:
    std::unique_ptr<tk::MethodChannel> channel_;
    std::unique_ptr<tk::MethodResult> pending_;
    QString scheme_;
};

// Every address given to a second start that is a link of the program's scheme goes to a
// running sign-in first, else to App's links.
void routeIncomingLink(const std::string& link);

}  // namespace runner
