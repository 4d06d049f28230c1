/*
 * Turns each "/v2" call into one HTTP exchange: a method builds a JSON body or query, hands it to
 * m(), and gets back an object that list() may reduce to an array. m() adds the current request
 * language and maps transport failures to ApiError(0, "offline"); other failures pass through it
 * unchanged. command() also obtains the user's own key and remembers it in sentKeys_, which
 * scrub() and scrubJson() later use to clean failures and error reports. waitJob() repeats job()
 * until the job ends, its time is up or stop() is called. The provider at the end builds the
 * shared client and stops it on disposal.
 */
#include "features/account/data/tessaro_v2.h"

#include "features/account/application/byok_controller.h"
#include "toolkit/async/delay.h"

#include <QByteArray>
#include <QString>

namespace tessaro {

namespace {

// The limit counts UTF-16 units of the QString, not bytes of the UTF-8 text: "é" takes two bytes
// but counts as one. Text within the limit is returned untouched, without the round trip through
// QString.
std::string v2Cut(const std::string& text, qsizetype limit) {
    const QString q = QString::fromStdString(text);
    if (q.size() <= limit) return text;
    return q.left(limit).toStdString();
}

std::string v2ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    // An empty search text matches at every position, so without this return the loop below would
    // never end.
    if (what.empty()) return text;
    // The search resumes behind the inserted text, so a replacement that contains `what` is not
    // replaced again. With "X" to "[key]", "aXbX" matches at 1, continues at 1 + 5 = 6 and ends as
    // "a[key]b[key]".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

}  // namespace

TessaroV2::TessaroV2(std::shared_ptr<TessaroApi> api, std::string lang, HeaderSource llmKeyHeader,
                     tk::Scheduler* scheduler)
    : api_(std::move(api)), lang_(std::move(lang)), llmKeyHeader_(std::move(llmKeyHeader)), scheduler_(scheduler) {}

std::string TessaroV2::segment(const std::string& id) {
    // "." and ".." stay steps along the path however they are encoded (URLs resolve %2E like
    // "."), so no such id is sent at all.
    if (id.empty() || id == "." || id == "..") throw FormatError("\"" + id + "\" cannot name a server object");
    // A slash in an id is encoded too, so "a/b" becomes "a%2Fb" and stays one segment instead of
    // adding a step to the path.
    return QByteArray::fromStdString(id).toPercentEncoding().toStdString();
}

QCoro::Task<Json> TessaroV2::m(std::string method, std::string path, std::optional<Json> json,
                               std::optional<TextPairs> query, TextPairs headers, bool auth) {
    ApiRequestOptions o;
    o.json = std::move(json);
    o.query = std::move(query);
    // Read at each request, so setLang() takes effect from the next call on and does not touch one
    // already under way.
    o.lang = lang_;
    o.auth = auth;
    o.headers = std::move(headers);
    Json reply;
    try {
        QCoro::Task<Json> asking = api_->request(std::move(method), std::move(path), std::move(o));
        reply = co_await std::move(asking);
    } catch (const TransportError&) {
        // No connection, the client's reply-head time-out and broken transfers alike.
        throw ApiError(0, "offline");
    }
    // Callers can look up keys without checking the type first: an array, a string or null from
    // the server arrives as {}.
    co_return reply.is_object() ? reply : Json::object();
}

Json TessaroV2::list(const Json& reply, const std::string& key) {
    Json out = Json::array();
    // `v` points to the list that readList found and is null when there is none, which gives an
    // empty array. One entry that is not an object fails the whole call rather than being skipped;
    // the key goes into the failure text to show which list was malformed.
    const Json* v = json::readList(reply, key);
    if (!v) return out;
    for (const Json& e : *v) out.push_back(json::requireObject(e, key + " entry"));
    return out;
}

std::string TessaroV2::scrub(std::string text) const {
    // Goes through every key sent so far, not just the latest, because a later report may still
    // quote an earlier one.
    for (const std::string& key : sentKeys_) text = v2ReplaceAll(std::move(text), key, "[key]");
    return text;
}

// Walks the value recursively and rebuilds it with all strings scrubbed; numbers, booleans and
// null come back as they are.
Json TessaroV2::scrubJson(Json value) const {
    if (value.is_string()) return scrub(value.get<std::string>());
    if (value.is_array()) {
        for (Json& e : value) e = scrubJson(std::move(e));
        return value;
    }
    if (value.is_object()) {
        Json out = Json::object();
        // Member names are scrubbed as well as values, since a server could echo a key in either
        // place. If two names become equal by this, the later member replaces the earlier one.
        for (auto it = value.begin(); it != value.end(); ++it) out[scrub(it.key())] = scrubJson(*it);
        return out;
    }
    return value;
}

QCoro::Task<Json> TessaroV2::command(std::string projectId, std::string text, std::int64_t atMs,
                                     std::optional<Json> attachments, std::optional<std::string> selection) {
    // Unconfigured, nothing is read from the keyring either.
    if (!api_->services().hasApi()) throw ApiError(501, apiCodes::notConfigured);
    std::optional<std::string> header;
    if (llmKeyHeader_) {
        QCoro::Task<std::optional<std::string>> asking = llmKeyHeader_();
        header = co_await std::move(asking);
    }
    TextPairs headers;
    if (header) {
        headers.emplace_back("X-Tessaro-Llm-Key", *header);
        const std::size_t blank = header->find(' ');
        // The part behind the first blank is remembered on its own, as a failure may quote the key
        // without its prefix: "p abc" stores both "abc" and "p abc". The bound keeps an empty
        // string out of the set when the blank is the last character. Both inserts come before the
        // request, so even its first failure can be scrubbed.
        if (blank != std::string::npos && blank + 1 < header->size()) sentKeys_.insert(header->substr(blank + 1));
        sentKeys_.insert(*header);
    }
    Json body = Json::object();
    body["project_id"] = projectId;
    body["text"] = text;
    body["at_ms"] = atMs;
    // The server receives a list although one selection at most is given; an empty one is left out
    // like an absent one.
    if (selection && !selection->empty()) body["selection"] = Json::array({*selection});
    if (attachments) body["attachments"] = *attachments;
    try {
        QCoro::Task<Json> sending = m("POST", "/v2/ai/command", std::move(body), std::nullopt, std::move(headers));
        // Awaited inside the try block on purpose: returning the task itself would let its failure
        // get past the handlers below.
        co_return co_await std::move(sending);
    } catch (const ApiError& e) {
        // Without an own key in this request the original exception goes on unchanged. Otherwise
        // it is rebuilt with the same status and with code, message and body scrubbed.
        if (!header) throw;
        std::optional<std::string> message;
        if (e.message()) message = scrub(*e.message());
        std::optional<Json> replyBody;
        if (e.body()) replyBody = scrubJson(*e.body());
        throw ApiError(e.status(), scrub(e.code()), message, replyBody);
    } catch (const std::exception& e) {
        if (!header) throw;
        // Only the scrubbed text survives here, not the exception's type, so callers of command()
        // with an own key cannot catch a FormatError, for example, by its class.
        throw std::runtime_error(scrub(e.what()));
    }
}

QCoro::Task<Json> TessaroV2::generateRaw(Json body) {
    QCoro::Task<Json> sending = m("POST", "/v2/ai/generate", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::jobs(bool active) {
    TextPairs query{{"kind", "generate"}};
    if (active) query.emplace_back("active", "1");
    query.emplace_back("limit", "10");
    Json reply;
    try {
        QCoro::Task<Json> asking = m("GET", "/v2/ai/jobs", std::nullopt, std::move(query));
        reply = co_await std::move(asking);
    } catch (const ApiError& e) {
        // A server that does not offer this endpoint counts as having no jobs; every other failure
        // still reaches the caller.
        if (e.status() == 404 || e.status() == 405) co_return Json::array();
        throw;
    }
    co_return list(reply, "jobs");
}

QCoro::Task<Json> TessaroV2::job(std::string jobId) {
    QCoro::Task<Json> asking = m("GET", "/v2/ai/jobs/" + segment(jobId));
    co_return co_await std::move(asking);
}

QCoro::Task<Json> TessaroV2::waitJob(std::string jobId, std::function<void(const Json&)> onUpdate,
                                     std::chrono::milliseconds timeout) {
    tk::Scheduler& clock = scheduler_ ? *scheduler_ : tk::Scheduler::current();
    const tk::Millis deadline = clock.now() + timeout;
    // Taken before the first suspension and kept in the coroutine, so the test at the top of the
    // loop works even when the client no longer exists.
    const tk::StopToken stop = stops_.token();
    for (;;) {
        // Woken by a stop, the client may be gone: nothing of it is touched.
        if (stop.stopRequested()) throw ApiError(0, "stopped");
        QCoro::Task<Json> asking = job(jobId);
        Json reply = co_await std::move(asking);
        // Called for every reply, the final one included, and before the status is examined, so
        // the caller sees the end state here as well as in the result.
        if (onUpdate) onUpdate(reply);
        const std::string status = json::tolerantString(reply, "status");
        if (status == "done" || status == "failed") co_return reply;
        // Tested only after a reply, so there is at least one poll, and a job found finished after
        // the deadline is still returned. With a timeout of 5 s and quick replies, polls run at
        // about 0, 2, 4 and 6 s, and the one at 6 s raises the time-out.
        if (clock.now() > deadline) throw ApiError(0, "timeout");
        const tk::Millis pollEvery(2000);
        co_await tk::delay(pollEvery, clock, stop);
    }
}

QCoro::Task<Json> TessaroV2::voices(std::string lang) {
    // This language selects the voices and is independent of lang_, which m() sends with the
    // request as usual.
    TextPairs query{{"lang", std::move(lang)}};
    QCoro::Task<Json> asking = m("GET", "/v2/voices", std::nullopt, std::move(query));
    Json reply = co_await std::move(asking);
    co_return list(reply, "voices");
}

QCoro::Task<Json> TessaroV2::voiceover(std::string projectId, std::string voiceId, std::string lang,
                                       std::optional<std::string> text) {
    Json body = {{"project_id", projectId}, {"voice_id", voiceId}, {"lang", lang}};
    // Without a text the key is absent from the body, not null; the optional fields of the other
    // bodies here follow the same rule.
    if (text) body["text"] = *text;
    QCoro::Task<Json> sending = m("POST", "/v2/ai/voiceover", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::translate(std::string projectId, std::string lang) {
    Json body = {{"project_id", projectId}, {"lang", lang}};
    QCoro::Task<Json> sending = m("POST", "/v2/ai/translate", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::autoZooms(std::string projectId, std::string intensity, double frequency) {
    Json body = {{"project_id", projectId}, {"intensity", intensity}, {"frequency", json::number(frequency)}};
    QCoro::Task<Json> sending = m("POST", "/v2/ai/auto-zooms", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::illustrations(std::string projectId, std::string density) {
    Json body = {{"project_id", projectId}, {"density", density}};
    QCoro::Task<Json> sending = m("POST", "/v2/ai/illustrations", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::detectLanguage(std::string projectId) {
    Json body = {{"project_id", projectId}};
    QCoro::Task<Json> sending = m("POST", "/v2/ai/detect-language", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::cleanAudio(std::string projectId, std::string mediaId, bool isolateVoice,
                                        bool removeSilences, double denoise, double normalizeLufs) {
    Json body = {{"project_id", projectId},
                 {"media_id", mediaId},
                 {"denoise", json::number(denoise)},
                 {"isolate_voice", isolateVoice},
                 {"normalize_lufs", json::number(normalizeLufs)},
                 {"remove_silences", removeSilences}};
    QCoro::Task<Json> sending = m("POST", "/v2/audio/clean", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::replaceElement(std::string projectId, std::string layerId,
                                            std::optional<std::string> prompt, std::string source) {
    Json body = {{"project_id", projectId}, {"layer_id", layerId}, {"source", source}};
    if (prompt) body["prompt"] = *prompt;
    QCoro::Task<Json> sending = m("POST", "/v2/ai/replace-element", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::styles() {
    // The one call here that passes auth as false; the two nullopt arguments stand for no body and
    // no query.
    QCoro::Task<Json> asking = m("GET", "/v2/styles", std::nullopt, std::nullopt, {}, false);
    Json reply = co_await std::move(asking);
    co_return list(reply, "styles");
}

QCoro::Task<Json> TessaroV2::setStyle(std::string projectId, std::string style) {
    Json body = {{"style", style}};
    // The project id is part of the path and must pass segment(), which throws before anything is
    // sent; the style travels in the body and needs no encoding.
    QCoro::Task<Json> sending = m("POST", "/v2/projects/" + segment(projectId) + "/style", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::reportError(std::string error, Json extra, std::string stack, std::string where) {
    Json body = Json::object();
    body["where"] = where;
    // Scrubbed first and cut afterwards. In the other order a key lying across the limit, say from
    // 1990 to 2030, would be cut to its first 10 characters, which no longer match and would be
    // sent.
    body["error"] = v2Cut(scrub(error), 2000);
    body["stack"] = v2Cut(scrub(stack), 6000);
    // Anything but an object is replaced by {}, so the server finds an object under "extra" in
    // every report.
    body["extra"] = extra.is_object() ? scrubJson(std::move(extra)) : Json::object();
    QCoro::Task<Json> sending = m("POST", "/v2/app/errors", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::publish(std::string renderId, std::string network, std::string caption) {
    Json body = {{"render_id", renderId}, {"network", network}, {"caption", caption}, {"kind", "reel"}};
    QCoro::Task<Json> sending = m("POST", "/v2/social/publish", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::metaConnect() {
    QCoro::Task<Json> asking = m("GET", "/v2/social/meta/connect");
    co_return co_await std::move(asking);
}

QCoro::Task<Json> TessaroV2::socialAccounts() {
    QCoro::Task<Json> asking = m("GET", "/v2/social/accounts");
    Json reply = co_await std::move(asking);
    co_return list(reply, "accounts");
}

QCoro::Task<Json> TessaroV2::shareLink(std::string projectId, std::string renderId) {
    Json body = {{"render_id", renderId}};
    QCoro::Task<Json> sending = m("POST", "/v2/projects/" + segment(projectId) + "/share-link", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::profile() {
    QCoro::Task<Json> asking = m("GET", "/v2/me/profile");
    co_return co_await std::move(asking);
}

QCoro::Task<Json> TessaroV2::updateProfile(std::optional<std::string> name, std::optional<std::string> locale) {
    Json body = Json::object();
    // Only given fields are sent. An empty string counts as given and goes out as "", which
    // differs from leaving the field out.
    if (name) body["name"] = *name;
    if (locale) body["locale"] = *locale;
    QCoro::Task<Json> sending = m("PUT", "/v2/me/profile", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::changePassword(std::optional<std::string> current, std::string password) {
    Json body = Json::object();
    if (current) body["current"] = *current;
    body["password"] = password;
    QCoro::Task<Json> sending = m("PUT", "/v2/me/password", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::requestEmailChange(std::string email, std::optional<std::string> password) {
    Json body = {{"email", email}};
    if (password) body["password"] = *password;
    QCoro::Task<Json> sending = m("POST", "/v2/me/email", std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::sessions() {
    QCoro::Task<Json> asking = m("GET", "/v2/me/sessions");
    Json reply = co_await std::move(asking);
    co_return list(reply, "sessions");
}

QCoro::Task<Json> TessaroV2::revokeSession(std::string id) {
    // The result is {} when the reply to the deletion holds no object; failure shows as an
    // exception, not in the returned value.
    QCoro::Task<Json> sending = m("DELETE", "/v2/me/sessions/" + segment(id));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> TessaroV2::agent() {
    QCoro::Task<Json> asking = m("GET", "/v2/me/agent");
    co_return co_await std::move(asking);
}

QCoro::Task<Json> TessaroV2::setAgent(Json settings) {
    QCoro::Task<Json> sending = m("PUT", "/v2/me/agent", std::move(settings));
    co_return co_await std::move(sending);
}

Json TessaroV2::generateBody(std::int64_t durationS, std::string format, std::string lang, std::string prompt,
                             std::string style, std::string kind, std::optional<std::string> voiceId, Json options) {
    Json body = Json::object();
    body["prompt"] = prompt;
    body["style"] = style;
    body["lang"] = lang;
    body["format"] = format;
    body["duration_s"] = durationS;
    body["kind"] = kind;
    if (voiceId) body["voice_id"] = *voiceId;
    if (options.is_object()) {
        for (auto it = options.begin(); it != options.end(); ++it) {
            // Runs after the fixed keys are set, so options win: {"style": "x", "seed": null}
            // changes the style and adds no seed. A null cannot remove a fixed key, and options
            // that are not an object are ignored.
            if (!it->is_null()) body[it.key()] = *it;
        }
    }
    return body;
}

const tk::Provider<std::shared_ptr<TessaroV2>> tessaroV2Provider{[](tk::Ref& ref) {
    tk::ProviderContainer* container = &ref.container();
    // Called later, at each AI command, so it captures the container's address and not the `ref`
    // of this call; the container must outlive those commands.
    TessaroV2::HeaderSource header = [container]() { return llmKeyHeader(*container); };
    auto v2 = std::make_shared<TessaroV2>(ref.read(tessaroApiProvider), "fr", std::move(header));
    // A weak pointer, because a shared one held by the dispose hook would itself keep the client
    // alive. If the client is already gone there is nothing to stop.
    ref.onDispose([weak = std::weak_ptr<TessaroV2>(v2)] {
        if (auto client = weak.lock()) client->stop();
    });
    return v2;
}};

}  // namespace tessaro
