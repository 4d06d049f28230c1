/*
 * Reads the service addresses from the environment, checks them and keeps the normalised result
 * for the whole run. A refused value leaves its field empty, which hasAuth() and hasApi() report
 * as not configured.
 */
#include "features/account/data/web_services.h"

#include "core/app_log.h"

#include <QUrl>
#include <QtGlobal>

namespace tessaro {

std::optional<std::string> WebServices::acceptBase(const std::string& value) {
    const QUrl url(QString::fromStdString(value), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
    // Request paths are appended to the base, and behind a query or fragment they would no longer
    // be part of the path.
    if (url.hasQuery() || url.hasFragment()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool loopback = host == "127.0.0.1" || host == "localhost";
    if (scheme != "https" && !(scheme == "http" && loopback)) return std::nullopt;
    // Trailing slashes go because request paths start with one: a base ending in "/v1//" ends in
    // "/v1".
    std::string base = url.toString(QUrl::FullyEncoded).toStdString();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

WebServices WebServices::fromEnvironment() {
    WebServices s;
    auto read = [](const char* name, std::string& out) {
        const QByteArray raw = qgetenv(name).trimmed();
        if (raw.isEmpty()) return;
        if (auto base = acceptBase(raw.toStdString())) {
            out = *base;
        } else {
            // The address is not written out: it may carry a secret.
            AppLog::write(std::string("web services: ") + name + " ignored (https, or http on a loopback host)");
        }
    };
    read("TESSARO_AUTH_URL", s.authBase);
    read("TESSARO_API_URL", s.apiBase);
    return s;
}

const WebServices& WebServices::current() {
    // Initialised once, on the first call; later changes to the environment have no effect.
    static const WebServices services = fromEnvironment();
    return services;
}

}  // namespace tessaro
