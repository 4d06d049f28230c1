/*
 * Uploads an audio file to a transcription server as multipart form data and turns the JSON reply
 * into caption words. The constructor decides once whether the address may be used; if not,
 * baseUrl_ stays empty and transcribe throws before anything is sent. Otherwise transcribe streams
 * the file through a QIODevice, awaits sendHttp and rewords transport errors as
 * TranscriptionError. It then checks the encoding, the status and the content in that order, and
 * parseReply takes the whole word list or throws.
 */
#include "features/captions/data/server_transcription_service.h"

#include "core/app_log.h"
#include "core/net/http_exchange.h"

#include <QByteArray>
#include <QCoroNetworkReply>
#include <QFile>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tessaro {

namespace {

// The latest end a word may have: 48 hours, or 172,800 seconds.
constexpr double kTranscribeMaxWordSeconds = 48.0 * 3600.0;
constexpr qsizetype kTranscribeShownChars = 300;

}  // namespace

// Named, not unnamed: the transcription coroutine's frame holds one.
namespace server_transcription_service_impl {

// The multipart body, streamed: prefix, the file as it is read, closing line.
// Sequential, so the network layer never needs the whole file in memory.
class MultipartFileBody final : public QIODevice {
public:
    // Only stores the parts. openAll() must succeed before totalSize() is used, because the file
    // counts as 0 bytes until then.
    MultipartFileBody(QByteArray prefix, const QString& path, QByteArray suffix)
        : prefix_(std::move(prefix)), suffix_(std::move(suffix)), file_(path) {}

    bool openAll() {
        if (!file_.open(QIODevice::ReadOnly)) return false;
        // The size is taken once and later declared as the content length, so bytes added to the
        // file after this point are not sent.
        fileSize_ = file_.size();
        return QIODevice::open(QIODevice::ReadOnly);
    }
    qint64 totalSize() const { return prefix_.size() + fileSize_ + suffix_.size(); }
    bool isSequential() const override { return true; }
    // position_ counts what readData has handed over, part of which may still sit in QIODevice's
    // own buffer. Both amounts have to be added, and atEnd() has to look at both.
    qint64 bytesAvailable() const override {
        return (totalSize() - position_) + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return position_ >= totalSize() && QIODevice::bytesAvailable() == 0; }

protected:
    // Fills the buffer from the three parts in turn, and one call may cross from one part into the
    // next. position_ is an offset into the whole body: with a prefix of 100 bytes and a file of
    // 1000, position 1105 is byte 5 of the suffix.
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 done = 0;
        while (done < maxSize && position_ < totalSize()) {
            const qint64 want = maxSize - done;
            qint64 got = 0;
            if (position_ < prefix_.size()) {
                got = std::min<qint64>(want, prefix_.size() - position_);
                std::memcpy(data + done, prefix_.constData() + position_, static_cast<size_t>(got));
            } else if (position_ < prefix_.size() + fileSize_) {
                got = file_.read(data + done, std::min<qint64>(want, prefix_.size() + fileSize_ - position_));
                // Bytes already gathered in this call are delivered first; -1 is answered by a
                // call that gathered nothing.
                if (got <= 0) return done > 0 ? done : -1;  // the file shrank or failed
            } else {
                const qint64 at = position_ - prefix_.size() - fileSize_;
                got = std::min<qint64>(want, suffix_.size() - at);
                std::memcpy(data + done, suffix_.constData() + at, static_cast<size_t>(got));
            }
            done += got;
            position_ += got;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray prefix_;
    QByteArray suffix_;
    QFile file_;
    qint64 fileSize_ = 0;
    qint64 position_ = 0;
};

}  // namespace server_transcription_service_impl

using server_transcription_service_impl::MultipartFileBody;

namespace {

bool transcribeHostIsLoopback(const QString& host) {
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The reply body as it may appear in an error text (and so in app.log):
// at most 300 characters, control characters escaped.
std::string transcribeShownBody(const QString& body) {
    // Counting code points instead of UTF-16 units keeps the cut from splitting a surrogate pair.
    // The ellipsis appears only when there is a 301st character.
    const QList<uint> points = body.toUcs4();
    std::string out;
    qsizetype count = 0;
    for (uint cp : points) {
        if (count++ >= kTranscribeShownChars) {
            out += "…";
            break;
        }
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) {
            char buf[16];
            if (cp == '\n') std::snprintf(buf, sizeof buf, "\\n");
            else if (cp == '\r') std::snprintf(buf, sizeof buf, "\\r");
            else if (cp == '\t') std::snprintf(buf, sizeof buf, "\\t");
            else std::snprintf(buf, sizeof buf, "\\u%04X", cp);
            out += buf;
        } else {
            const char32_t c = static_cast<char32_t>(cp);
            out += QString::fromUcs4(&c, 1).toStdString();
        }
    }
    return out;
}

// A variable that is set but empty counts as not set.
std::optional<std::string> transcribeEnvValue(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

}  // namespace

ServerTranscriptionService::ServerTranscriptionService(std::optional<std::string> baseUrl,
                                                       std::optional<std::string> apiKey,
                                                       std::chrono::milliseconds stallLimit,
                                                       std::int64_t maxReplyBytes,
                                                       std::optional<HttpTimeouts> clocks)
    : apiKey_(std::move(apiKey)), stallLimit_(stallLimit), maxReplyBytes_(maxReplyBytes) {
    // Clocks from the caller are used as given, and stallLimit then serves only the wording of the
    // timeout error. Without them, the stall limit replaces three of the download defaults.
    if (clocks) {
        clocks_ = *clocks;
    } else {
        // Silence for the stall limit ends a call, and so do audio or words that only crawl.
        clocks_ = downloadTimeouts();
        clocks_.connect = stallLimit;
        clocks_.head = stallLimit;
        clocks_.idle = stallLimit;
    }
    // An empty key becomes no key, so transcribe leaves the X-Api-Key header out.
    if (apiKey_ && apiKey_->empty()) apiKey_.reset();
    if (!baseUrl || baseUrl->empty()) return;
    // Strict mode makes a malformed address invalid instead of repairing it, so the checks below
    // judge the address as it was written.
    const QUrl url(QString::fromStdString(*baseUrl), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool safe = url.isValid() && !url.host().isEmpty() &&
                      (scheme == "https" || (scheme == "http" && transcribeHostIsLoopback(url.host())));
    if (!safe) {
        // Audio of the user's voice (and the key) never go out in clear.
        AppLog::write("transcription server not configured: the address must be https");
        return;
    }
    // Closing slashes are dropped because transcribe appends "/v1/transcribe", which would
    // otherwise follow a double slash.
    std::string base = *baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    baseUrl_ = std::move(base);
}

std::shared_ptr<ServerTranscriptionService> ServerTranscriptionService::fromEnvironment() {
    // The environment is read at the first call and kept for the process; a later change of the
    // variables has no effect, though each call makes a new service.
    static const std::optional<std::string> url = transcribeEnvValue("TESSARO_TRANSCRIBE_URL");
    static const std::optional<std::string> key = transcribeEnvValue("TESSARO_TRANSCRIBE_KEY");
    return std::make_shared<ServerTranscriptionService>(url, key);
}

std::vector<CaptionWordPtr> ServerTranscriptionService::parseReply(const std::string& sourceId,
                                                                   const std::string& body) {
    Json doc;
    try {
        doc = json::parseDocument(body);
    } catch (const std::exception&) {
        throw TranscriptionError("transcribe: the reply is not JSON");
    }
    if (!doc.is_object()) throw TranscriptionError("transcribe: the reply is not a JSON object");
    const auto words = doc.find("words");
    if (words == doc.end() || !words->is_array()) throw TranscriptionError("transcribe: the reply has no word list");
    std::vector<CaptionWordPtr> out;
    out.reserve(words->size());
    for (const Json& w : *words) {
        // An entry that is not an object gets end() for all three lookups. The test below asks for
        // the object first, so none of them is dereferenced.
        const auto text = w.is_object() ? w.find("w") : w.end();
        const auto s = w.is_object() ? w.find("s") : w.end();
        const auto e = w.is_object() ? w.find("e") : w.end();
        if (!w.is_object() || text == w.end() || !text->is_string() || s == w.end() || !s->is_number() ||
            e == w.end() || !e->is_number()) {
            throw TranscriptionError("transcribe: malformed word in the reply");
        }
        const double start = s->get<double>();
        const double end = e->get<double>();
        // Start and end may be equal, and an end of exactly 48 hours still passes. One word out of
        // range rejects the whole reply.
        if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || end < start || end > kTranscribeMaxWordSeconds) {
            throw TranscriptionError("transcribe: word times out of range in the reply");
        }
        const QString trimmed = QString::fromStdString(text->get<std::string>()).trimmed();
        out.push_back(transcribedWord(sourceId, trimmed.toStdString(), start, end));
    }
    return out;
}

QCoro::Task<std::vector<CaptionWordPtr>> ServerTranscriptionService::transcribe(std::string sourceId,
                                                                                std::string audioPath) {
    // transcriptionFailureNote looks for "not configured" in this text to say that the feature is
    // not available.
    if (!baseUrl_) throw TranscriptionError("transcription server not configured");

    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const QByteArray boundary = "----kalvio" + QByteArray::number(static_cast<qlonglong>(micros));
    // Each delimiter is the boundary with two dashes in front, and the closing one has two more
    // behind. The line break that opens the suffix belongs to the delimiter, not to the audio.
    const QByteArray prefix = "--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                              "Content-Type: audio/wav\r\n\r\n";
    const QByteArray suffix = "\r\n--" + boundary + "--\r\n";

    auto body = std::make_unique<MultipartFileBody>(prefix, QString::fromStdString(audioPath), suffix);
    if (!body->openAll()) throw TranscriptionError("transcribe: cannot read the audio file");

    HttpCall call;
    call.method = "POST";
    call.request = QNetworkRequest(QUrl(QString::fromStdString(*baseUrl_ + "/v1/transcribe")));
    call.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=" + boundary));
    // Has to equal what the body delivers, which is why the body is opened before this line.
    call.request.setHeader(QNetworkRequest::ContentLengthHeader, body->totalSize());
    if (apiKey_) call.request.setRawHeader("X-Api-Key", QByteArray::fromStdString(*apiKey_));
    // The length is known, so the body goes out as it is read, never gathered first.
    call.request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // The call gets a plain pointer; the body stays owned by this coroutine's frame across the
    // wait. The manager is declared after it and so destroyed before it, and cannot read from a
    // deleted device.
    call.upload = body.get();
    call.timeouts = clocks_;
    call.maxBody = maxReplyBytes_;

    // One client per call, gone when the call ends, whichever way it ends.
    auto manager = std::make_unique<QNetworkAccessManager>();
    HttpResponse answer;
    try {
        QCoro::Task<HttpResponse> sending = sendHttp(*manager, std::move(call));
        answer = co_await std::move(sending);
    } catch (const TransportError& e) {
        const std::int64_t cap = maxReplyBytes_;
        const auto ms = stallLimit_.count();
        switch (e.kind()) {
            case TransportError::Kind::tooLarge:
                // Whole mebibytes are shown as such: a cap of 8388608 reads "8 MiB", one of 1500
                // reads "1500 bytes".
                throw TranscriptionError("transcribe: the reply is larger than " +
                                         (cap % (1024 * 1024) == 0 ? std::to_string(cap / (1024 * 1024)) + " MiB"
                                                                   : std::to_string(cap) + " bytes"));
            case TransportError::Kind::timeout:
                // A timeout that speaks of a "usable rate" keeps its own wording. The others name
                // the stall limit, in seconds when it is whole: 90000 reads "90 s", 1500 reads
                // "1500 ms".
                if (std::string_view(e.what()).find("usable rate") != std::string_view::npos) {
                    throw TranscriptionError(std::string("transcribe: ") + e.what());
                }
                throw TranscriptionError("transcribe: no answer within " +
                                         (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
            default:
                throw TranscriptionError(std::string("transcribe: ") + e.what());
        }
    }
    const int status = answer.status;
    const QByteArray* received = &answer.body;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*received);
    // Checked before the status, so an error page in another encoding is reported as not UTF-8,
    // still with its status number.
    if (decoder.hasError()) throw TranscriptionError("transcribe " + std::to_string(status) + ": the reply is not UTF-8");
    // Any status other than 200 is a failure, other 2xx codes included.
    if (status != 200) throw TranscriptionError("transcribe " + std::to_string(status) + ": " + transcribeShownBody(text));
    co_return parseReply(sourceId, received->toStdString());
}

}  // namespace tessaro
