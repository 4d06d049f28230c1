// The client of the web service's "/v2" endpoints. Every request goes through
// TessaroApi::request (host, client header, tokens, error replies); this adds the request
// language, the own-key header of the AI command, one rule for transport failures (status 0,
// "offline"), list extraction, job polling and the body of a generation.
//
// Ids from outside (jobs, projects, sessions) go into paths as one percent-encoded segment.
#pragma once

#include "model/json.h"
#include "features/account/data/tessaro_api.h"
#include "toolkit/async/delay.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tessaro {

class TessaroV2 {
public:
    // Yields the value of "X-Tessaro-Llm-Key", or nothing; asked anew for every AI command.
    using HeaderSource = std::function<QCoro::Task<std::optional<std::string>>()>;

    TessaroV2(std::shared_ptr<TessaroApi> api, std::string lang = "fr", HeaderSource llmKeyHeader = {},
              tk::Scheduler* scheduler = nullptr);

    // Ends the job waits: the provider stops its client when it goes, although an action still
    // following a job holds the client.
    void stop() { stops_.stop(); }

    const std::string& lang() const { return lang_; }
    void setLang(std::string lang) { lang_ = std::move(lang); }
    TessaroApi& api() { return *api_; }

    // The common request: the reply when it is an object, else {}.
    QCoro::Task<Json> m(std::string method, std::string path, std::optional<Json> json = std::nullopt,
                        std::optional<TextPairs> query = std::nullopt, TextPairs headers = {}, bool auth = true);
    // The objects of the list under `key` (absent or null: none); another shape is a FormatError.
    static Json list(const Json& reply, const std::string& key);
    // One path segment: every character but the unreserved ones percent-encoded; an empty id,
    // "." and ".." fail (FormatError).
    static std::string segment(const std::string& id);

    QCoro::Task<Json> command(std::string projectId, std::string text, std::int64_t atMs,
                              std::optional<Json> attachments = std::nullopt,
                              std::optional<std::string> selection = std::nullopt);
    QCoro::Task<Json> generateRaw(Json body);
    QCoro::Task<Json> jobs(bool active = false);
    QCoro::Task<Json> job(std::string jobId);
    // Polls every 2 s until "done" or "failed" (returned, not raised); ApiError(0, "timeout")
    // at the first reply after the deadline; a failed poll ends the wait with its failure.
    // Once the client stops (or goes), a sleeping wait ends at once with ApiError(0, "stopped").
    QCoro::Task<Json> waitJob(std::string jobId, std::function<void(const Json&)> onUpdate = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(1200));
    QCoro::Task<Json> voices(std::string lang);
    QCoro::Task<Json> voiceover(std::string projectId, std::string voiceId, std::string lang,
                                std::optional<std::string> text = std::nullopt);
    QCoro::Task<Json> translate(std::string projectId, std::string lang);
    QCoro::Task<Json> autoZooms(std::string projectId, std::string intensity, double frequency);
    QCoro::Task<Json> illustrations(std::string projectId, std::string density);
    QCoro::Task<Json> detectLanguage(std::string projectId);
    QCoro::Task<Json> cleanAudio(std::string projectId, std::string mediaId, bool isolateVoice, bool removeSilences,
                                 double denoise, double normalizeLufs);
    QCoro::Task<Json> replaceElement(std::string projectId, std::string layerId, std::optional<std::string> prompt,
                                     std::string source);
    QCoro::Task<Json> styles();
    QCoro::Task<Json> setStyle(std::string projectId, std::string style);
    QCoro::Task<Json> reportError(std::string error, Json extra, std::string stack, std::string where);
    QCoro::Task<Json> publish(std::string renderId, std::string network, std::string caption);
    QCoro::Task<Json> metaConnect();
    QCoro::Task<Json> socialAccounts();
    QCoro::Task<Json> shareLink(std::string projectId, std::string renderId);
    QCoro::Task<Json> profile();
    QCoro::Task<Json> updateProfile(std::optional<std::string> name, std::optional<std::string> locale);
    QCoro::Task<Json> changePassword(std::optional<std::string> current, std::string password);
    QCoro::Task<Json> requestEmailChange(std::string email, std::optional<std::string> password);
    QCoro::Task<Json> sessions();
    QCoro::Task<Json> revokeSession(std::string id);
    QCoro::Task<Json> agent();
    QCoro::Task<Json> setAgent(Json settings);

    // The body of a generation; options that are null are left out, and an option named like
    // a fixed key replaces its value.
    static Json generateBody(std::int64_t durationS, std::string format, std::string lang, std::string prompt,
                             std::string style, std::string kind = "motion",
                             std::optional<std::string> voiceId = std::nullopt, Json options = Json::object());

private:
    // Own keys sent in this run, never to be repeated in a failure or a report.
    std::string scrub(std::string text) const;
    Json scrubJson(Json value) const;

    std::shared_ptr<TessaroApi> api_;
    std::string lang_;
    HeaderSource llmKeyHeader_;
    tk::Scheduler* scheduler_;
    std::set<std::string> sentKeys_;
    tk::StopSource stops_;  // last, so going away wakes the waits before anything else is gone
};

// The one client of the run, sharing one request language.
extern const tk::Provider<std::shared_ptr<TessaroV2>> tessaroV2Provider;

}  // namespace tessaro
