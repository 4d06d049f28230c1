// Transcription by the transcription server: the speech audio posted as one
// multipart file field to <base>/v1/transcribe, the words read from the JSON
// reply {"words": [{"w", "s", "e"}]}.
#pragma once

#include "core/net/http_exchange.h"
#include "features/captions/data/transcription_service.h"

#include <chrono>
#include <optional>
#include <string>

namespace tessaro {

class ServerTranscriptionService final : public TranscriptionService {
public:
    static constexpr std::chrono::milliseconds kDefaultStallLimit{120000};
    static constexpr std::int64_t kMaxReplyBytes = 32LL * 1024 * 1024;

    // `baseUrl` is an address whose path is "/api"; it must be https, or
    // http on a loopback host. Any other address, and an empty one, leaves
    // the service unconfigured. `apiKey` is sent as "X-Api-Key" when given.
    // A call fails when no byte moves for `stallLimit`, when the audio or the
    // reply moves slower than 16 KiB/s after 30 s (or by `clocks` when given),
    // when the reply grows beyond `maxReplyBytes`, and on a redirect.
    ServerTranscriptionService(std::optional<std::string> baseUrl, std::optional<std::string> apiKey,
                               std::chrono::milliseconds stallLimit = kDefaultStallLimit,
                               std::int64_t maxReplyBytes = kMaxReplyBytes,
                               std::optional<HttpTimeouts> clocks = std::nullopt);

    // From TESSARO_TRANSCRIBE_URL and TESSARO_TRANSCRIBE_KEY, read once per run.
    static std::shared_ptr<ServerTranscriptionService> fromEnvironment();

    bool configured() const { return baseUrl_.has_value(); }

    QCoro::Task<std::vector<CaptionWordPtr>> transcribe(std::string sourceId, std::string audioPath) override;
    std::string typeName() const override { return "ServerTranscriptionService"; }

    // Reads a 200 reply body: the words, trimmed. Fails on anything else
    // than {"words": [{"w": text, "s": seconds, "e": seconds}]} with times
    // that are finite, not negative, in order and within 48 hours.
    static std::vector<CaptionWordPtr> parseReply(const std::string& sourceId, const std::string& body);

private:
    std::optional<std::string> baseUrl_;
    std::optional<std::string> apiKey_;
    std::chrono::milliseconds stallLimit_;
    std::int64_t maxReplyBytes_;
    HttpTimeouts clocks_;
};

}  // namespace tessaro
