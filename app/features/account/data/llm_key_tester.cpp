/*
 * Asks a provider for its list of models with the user's key and reads from the answer whether the
 * key is accepted. The test coroutine builds the request from the provider's headers, waits for
 * the reply under two timers and a size limit, and maps the outcome to ok, refused, offline or
 * error. Timers and signal handlers act by setting shared flags and aborting the reply, and the
 * flags are read before Qt's own error.
 */
#include "features/account/data/llm_key_tester.h"

#include "model/json.h"
#include "core/net/http_exchange.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace tessaro {

namespace {

bool keyTestIsTransportFailure(QNetworkReply::NetworkError e) {
    const int code = int(e);
    // Connection (1..99), proxy (101..199) and protocol (301..399) failures; content errors
    // (201..299) come with an HTTP status and are read from it.
    return (code >= 1 && code <= 199) || (code >= 301 && code <= 399);
}

// A 200 is not enough, the body must also parse as JSON. The label comes from the first entry of
// "data", display_name before id: {"data":[{"id":"m-1"}]} gives ok with label m-1, an empty list
// gives ok without a label.
KeyTestResult keyTestFromOk(const QByteArray& body) {
    Json decoded;
    try {
        decoded = json::parseDocument(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    } catch (...) {
        return {KeyTestStatus::error, std::nullopt, 200};
    }
    std::optional<std::string> label;
    if (decoded.is_object()) {
        const Json* data = json::find(decoded, "data");
        if (data && data->is_array() && !data->empty() && data->front().is_object()) {
            const Json& first = data->front();
            const Json* v = json::find(first, "display_name");
            if (!v) v = json::find(first, "id");
            if (v) {
                // A name of another type makes the whole answer an error, even when display_name
                // is wrong and id would be usable.
                if (!v->is_string()) return {KeyTestStatus::error, std::nullopt, 200};
                label = v->get<std::string>();
            }
        }
    }
    return {KeyTestStatus::ok, label, 200};
}

}  // namespace

LlmKeyTester::Headers LlmKeyTester::headersFor(LlmProvider p, const std::string& key) {
    switch (p) {
        case LlmProvider::anthropic:
            return {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}, {"Accept", "application/json"}};
        case LlmProvider::openai:
            return {{"Authorization", "Bearer " + key}, {"Accept", "application/json"}};
        case LlmProvider::tessaro: break;
    }
    return {};
}

QCoro::Task<KeyTestResult> LlmKeyTester::test(LlmProvider p, std::string key) {
    const std::string trimmed = QString::fromStdString(key).trimmed().toStdString();
    // An empty key, or a provider that takes none, is refused without a request, so the result
    // carries no HTTP status.
    if (trimmed.empty() || !takesOwnKey(p)) co_return KeyTestResult{KeyTestStatus::refused, std::nullopt, std::nullopt};

    tk::Scheduler& scheduler = o_.scheduler ? *o_.scheduler : tk::Scheduler::current();
    const std::string base = p == LlmProvider::anthropic ? o_.anthropicBase : o_.openaiBase;
    QNetworkRequest request(QUrl(QString::fromStdString(base + "/v1/models")));
    // A redirect is not followed, so the key is not sent on to another address; a 302 comes back
    // as its own status and ends as error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : headersFor(p, trimmed)) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }

    // A client of its own: nothing of the program's sessions or headers rides along, and
    // tests of two providers never share a connection.
    auto* nam = new QNetworkAccessManager();
    QNetworkReply* reply = nam->get(request);
    auto timedOut = std::make_shared<bool>(false);
    auto sent = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [sent] { *sent = true; });
    // A models list is small: a reply that grows past the JSON limit is not one.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 got, qint64 total) {
        // The total is -1 while the size is unknown, and then the bytes received decide alone.
        // Testing the flag first keeps a signal emitted during abort from aborting again.
        if (*tooLarge || (got <= kJsonReplyLimit && total <= kJsonReplyLimit)) return;
        *tooLarge = true;
        reply->abort();
    });
    std::function<void()> abortReply = [reply, timedOut] {
        if (reply->isRunning()) {
            *timedOut = true;
            reply->abort();
        }
    };
    // Has no effect once the request has gone out; from then on only the total limit, which counts
    // from the start, applies.
    tk::ScopedTask connectLimit = scheduler.timer(o_.connectTimeout, [sent, abortReply] {
        if (!*sent) abortReply();
    });
    tk::ScopedTask totalLimit = scheduler.timer(o_.totalTimeout, abortReply);

    if (reply->isRunning()) {
        QCoro::Task<bool> finishing = qCoro(reply).waitForFinished();
        co_await std::move(finishing);
    }
    // The timer callbacks hold the bare reply pointer, so both timers are cancelled before the
    // reply is released below.
    connectLimit.cancel();
    totalLimit.cancel();

    KeyTestResult result{KeyTestStatus::error, std::nullopt, std::nullopt};
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Both flags come before Qt's error, because either abort leaves a cancelled operation, which
    // would count as offline. An oversized answer did come from a server and is therefore an
    // error.
    if (*tooLarge) {
        result = {KeyTestStatus::error, std::nullopt, std::nullopt};
    } else if (*timedOut) {
        result = {KeyTestStatus::offline, std::nullopt, std::nullopt};
    } else if (statusAttr.isValid() && !keyTestIsTransportFailure(error)) {
        const int status = statusAttr.toInt();
        if (status == 200) {
            result = keyTestFromOk(reply->readAll());
        } else if (status == 401 || status == 403) {
            result = {KeyTestStatus::refused, std::nullopt, status};
        } else {
            result = {KeyTestStatus::error, std::nullopt, status};
        }
    } else if (keyTestIsTransportFailure(error)) {
        result = {KeyTestStatus::offline, std::nullopt, std::nullopt};
    }
    if (reply->isRunning()) reply->abort();
    // Released with its connections once the reply's signal has returned.
    reply->deleteLater();
    nam->deleteLater();
    co_return result;
}

const tk::Provider<std::shared_ptr<LlmKeyTester>> llmKeyTesterProvider{
    [](tk::Ref&) { return std::make_shared<LlmKeyTester>(); }};

}  // namespace tessaro
