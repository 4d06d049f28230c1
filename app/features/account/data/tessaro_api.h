// The program's one client of its two web services: the authorization service (tokens,
// password and passkey sign-in, registration) and the API service ("/v1", "/v2", catalog).
// It owns the sign-in tokens: holds them in memory, keeps them in the SecureBox (never
// anywhere else), refreshes them a minute before they expire (one refresh at a time, shared
// by every request that waits for it) and attaches them to authenticated requests.
//
// Failures: an error reply is an ApiError (code = the reply's "error", else "http_<status>");
// no reply is a TransportError; an error reply of the wrong shape is a MalformedReply. A
// service without an address fails at once with ApiError(501, "not_configured").
#pragma once

#include "model/json.h"
#include "core/net/http_exchange.h"
#include "features/account/domain/api_error.h"
#include "features/account/domain/tessaro_user.h"
#include "features/account/domain/tokens.h"
#include "features/account/data/web_services.h"
#include "toolkit/async/future.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/listenable.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace tessaro {

class SecureBox;

inline constexpr const char* kOAuthClientId = "tessaro-app";
inline constexpr const char* kOAuthRedirect = "tessaro://oauth/callback";
inline constexpr const char* kOAuthScheme = "tessaro";

// A PKCE pair: 43 base64url characters each.
struct Pkce {
    std::string verifier;
    std::string challenge;
};

struct TessaroApiOptions {
    WebServices services = WebServices::current();
    SecureBox* box = nullptr;  // the process's box when null
    HttpTimeouts timeouts = jsonCallTimeouts();  // 15 s to send, 60 s for the head, 90 s in all
    std::chrono::milliseconds uploadHeadTimeout{1800 * 1000};
    HttpTimeouts downloadClocks = downloadTimeouts();  // 60 s without data, 16 KiB/s after 30 s
    std::int64_t jsonReplyLimit = kJsonReplyLimit;
    // A download takes at most this much, and never the last `freeSpaceReserve` bytes of the disk.
    std::int64_t downloadLimit = 8LL * 1024 * 1024 * 1024;
    std::int64_t freeSpaceReserve = 64LL * 1024 * 1024;
};

// What TessaroApi::request sends besides method and path.
struct ApiRequestOptions {
    std::optional<Json> json{};         // the JSON body
    std::optional<TextPairs> query{};   // replaces the path's query
    std::optional<std::string> lang{};  // "Accept-Language"
    bool auth = true;
    TextPairs headers{};                // after the client's own, before the token
    std::int64_t maxReply = 0;          // bytes; 0: the client's JSON limit
};

// The body and headers of one call of the lower level.
struct ApiCallArgs {
    std::optional<Json> json{};
    std::optional<TextPairs> form{};
    TextPairs headers{};
    bool auth = false;
    std::int64_t maxReply = 0;  // bytes; 0: the client's JSON limit
};

class TessaroApi {
public:
    enum class Service { auth, api };

    using Options = TessaroApiOptions;
    explicit TessaroApi(Options options);
    ~TessaroApi();
    TessaroApi(const TessaroApi&) = delete;
    TessaroApi& operator=(const TessaroApi&) = delete;

    // ---- general requests ------------------------------------------------------------------

    using RequestOptions = ApiRequestOptions;
    // Any method on the API service; the decoded reply: JSON, the text itself when the body is
    // not JSON (a JSON string), or null for an empty body.
    QCoro::Task<Json> request(std::string method, std::string path, RequestOptions options = {});

    struct Conditional {
        int status = 0;
        Json body;                        // null for an empty body (304)
        std::optional<std::string> etag;  // the reply's "etag"
    };
    // GET "/v2/catalog" without token; "If-None-Match" when `etag` is given. 400 and above
    // raise ApiError(status, "http_<status>").
    QCoro::Task<Conditional> getConditional(std::optional<std::string> etag, TextPairs query);

    // GET of an absolute https address (http only on a loopback host) without the client's
    // headers or token, into `filePath` (parent folders created). The file appears only
    // complete: a failed, cut, over-size or too slow transfer leaves whatever was there before.
    // 400 and above raise ApiError(status, "download_failed") before anything is created; a
    // body larger than its announced length, the download limit or the free space (less the
    // reserve) is a TransportError tooLarge.
    QCoro::Task<> download(std::string url, std::string filePath);

    // ---- session -------------------------------------------------------------------------

    // GET "/v1/me" (the inner "user" object when there is one), stored as "tessaro.user".
    QCoro::Task<TessaroUser> me();
    // Loads the stored tokens (after the keychain migration) and gives the stored user.
    QCoro::Task<std::optional<TessaroUser>> restore();
    // Revokes the refresh token (every failure ignored), then clears the session.
    QCoro::Task<> logout();
    // DELETE "/v1/me", then clears the session; a failure leaves it.
    QCoro::Task<> deleteAccount();
    // Drops the tokens and deletes the four stored keys.
    QCoro::Task<> clear();

    bool hasTokens() const { return tokens_.has_value(); }
    const std::optional<Tokens>& tokens() const { return tokens_; }
    // Told after the session was cleared: logout, deletion, or a refresh the service refused.
    tk::Subscription onSessionCleared(std::function<void()> fn) { return cleared_.add(std::move(fn)); }

    // ---- account endpoints ----------------------------------------------------------------

    QCoro::Task<TessaroUser> login(std::string email, std::string password);
    QCoro::Task<TessaroUser> register_(std::string email, std::string password, std::string lang,
                                       std::optional<std::string> name = std::nullopt);
    QCoro::Task<> forgot(std::string email, std::string lang);
    QCoro::Task<> support(std::string subject, std::string message, std::string device,
                          std::optional<std::string> logs = std::nullopt);
    QCoro::Task<> resendVerification();

    // ---- browser sign-in -------------------------------------------------------------------

    static Pkce pkce();
    static Pkce pkceFromVerifier(std::string verifier);
    static std::string randomState();
    std::string authorizeUrl(const std::string& challenge, const std::string& state) const;
    std::string directStartUrl(const std::string& provider, const std::string& challenge, const std::string& state,
                               const std::string& lang) const;
    // Trades the code for tokens; the user comes with the reply or from "/v1/me" asked with
    // the new token. Nothing is held or stored unless the whole exchange succeeds.
    QCoro::Task<TessaroUser> exchangeCode(std::string code, std::string verifier);
    // Holds and stores the tokens and the user of a token reply.
    QCoro::Task<TessaroUser> accept(Json reply);

    // ---- passkeys ---------------------------------------------------------------------------

    QCoro::Task<Json> passkeyLoginOptions();
    QCoro::Task<TessaroUser> passkeyLogin(std::string challengeId, Json credential);
    QCoro::Task<Json> passkeyRegisterOptions();
    QCoro::Task<Json> passkeyRegister(std::string challengeId, Json credential, std::string platform);
    QCoro::Task<Json> passkeys();  // the "data" list (empty when the reply is no object)
    QCoro::Task<> passkeyRename(std::string id, std::string name);
    QCoro::Task<> passkeyDelete(std::string id);

    // ---- projects ---------------------------------------------------------------------------

    QCoro::Task<Json> getProject(std::string id);  // an object, else MalformedReply
    // The new revision ("rev") or nothing; "If-Match: \"<rev>\"" when a revision is given.
    QCoro::Task<std::optional<std::int64_t>> putProject(std::string id, Json document,
                                                        std::optional<std::int64_t> revision);
    // Announces the file, streams it to the upload address, gives the media id.
    QCoro::Task<std::string> uploadMedia(std::string projectId, std::string filePath, std::string role,
                                         std::function<void(double)> onProgress = {});
    static std::string mediaTypeOf(const std::string& fileName);

    // ---- lower level --------------------------------------------------------------------------

    // The address of `path` on a service; ApiError(501, "not_configured") without one.
    std::string address(Service service, const std::string& path) const;
    const WebServices& services() const { return o_.services; }
    QNetworkAccessManager& network() { return *nam_; }

    struct Sent {
        int status = 0;
        Json body;
        TextPairs headers;
    };
    using CallArgs = ApiCallArgs;
    QCoro::Task<Sent> send(std::string method, std::string url, CallArgs args);
    QCoro::Task<Json> call(std::string method, std::string url, CallArgs args, bool retry = true);

    // A URL query component: unreserved characters kept, a blank as "+", the rest %XX.
    static std::string formEncode(const std::string& text);

private:
    QCoro::Task<std::optional<Tokens>> validTokens();
    QCoro::Task<std::optional<Tokens>> refresh();
    QCoro::Task<> runRefresh(tk::Completer<std::optional<Tokens>> done);
    QCoro::Task<> storeTokens(const Tokens& t);
    static Tokens tokensFrom(const Json& reply, bool refreshRequired, const std::string& currentRefresh);
    static ApiError errorOf(int status, const Json& reply);

    Options o_;
    SecureBox* box_;
    std::unique_ptr<QNetworkAccessManager> nam_;
    std::optional<Tokens> tokens_;
    std::optional<tk::Future<std::optional<Tokens>>> refreshing_;
    tk::detail::ListenerList<> cleared_;
};

// The one client of the run.
extern const tk::Provider<std::shared_ptr<TessaroApi>> tessaroApiProvider;

}  // namespace tessaro
