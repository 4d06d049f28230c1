/*
 * Sends the audio path, and the language when one is known, to the engine over a method channel
 * and turns the reply list into caption words. The messenger is held by plain pointer, so it must
 * outlive the service and its running calls.
 */
#include "features/captions/data/device_transcription_service.h"

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

#include <utility>

namespace tessaro {

DeviceTranscriptionService::DeviceTranscriptionService(LanguageFn language)
    : messenger_(&tk::appMessenger()), language_(std::move(language)) {}

DeviceTranscriptionService::DeviceTranscriptionService(tk::BinaryMessenger& messenger, LanguageFn language)
    : messenger_(&messenger), language_(std::move(language)) {}

QCoro::Task<std::vector<CaptionWordPtr>> DeviceTranscriptionService::transcribe(std::string sourceId,
                                                                               std::string audioPath) {
    const tk::MethodChannel engine("kalvio/engine", *messenger_);
    tk::EncodableMap args{{"path", audioPath}};
    // With no callback, or an empty answer from it, the "language" key is left out of the call
    // instead of being sent empty.
    if (language_) {
        const std::string language = language_();
        if (!language.empty()) args.set("language", language);
    }
    std::string method = "transcribe";
    tk::EncodableValue argValue(std::move(args));
    const tk::EncodableValue reply = co_await engine.invokeMethod(std::move(method), std::move(argValue));
    std::vector<CaptionWordPtr> out;
    // A null reply counts as no words recognised, while any other reply that is not a list is an
    // error.
    if (reply.isNull()) co_return out;
    if (!reply.isList()) throw TranscriptionError("transcribe: the engine's reply is not a word list");
    for (const tk::EncodableValue& entry : reply.asList()) {
        const tk::EncodableValue& w = entry["w"];
        const tk::EncodableValue& s = entry["s"];
        const tk::EncodableValue& e = entry["e"];
        // One malformed entry fails the whole call, and the words gathered before it are dropped.
        if (!entry.isMap() || !w.isString() || !s.isNumber() || !e.isNumber()) {
            throw TranscriptionError("transcribe: malformed word in the engine's reply");
        }
        out.push_back(transcribedWord(sourceId, w.asString(), s.asDouble(), e.asDouble()));
    }
    co_return out;
}

}  // namespace tessaro
