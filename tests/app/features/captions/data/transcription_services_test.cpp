/*
 * Pins how speech becomes caption words through two engines, and the rules for choosing between
 * them. The server service uploads the audio as one multipart file part and checks the JSON it
 * gets back; the device service asks for the same over a method channel. The fallback service
 * tries its services in turn until one gives words, and the hybrid one picks that order from the
 * audio's length and the device's state. Server tests use real local connections, while the tests
 * of the choice use scripted services that note their calls in one shared list.
 */
#include "features/captions/application/transcription_language.h"
#include "features/captions/data/device_transcription_service.h"
#include "features/captions/data/server_transcription_service.h"
#include "features/captions/data/transcription_service.h"

#include "core/app_log.h"
#include "l10n/l10n.h"
#include "support/fake_http_server.h"
#include "support/task_runner.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tessaro;
using tessaro::test::FakeHttpServer;
using tessaro::test::runTask;
namespace fs = std::filesystem;

namespace {

class TranscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        AppLog::init(root() / "support");
    }
    fs::path root() const { return fs::path(dir_.path().toStdString()); }
    // Reads the file afresh on each call, so it shows what has been logged up to that moment.
    std::string log() const {
        std::ifstream in(root() / "support" / "app.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path writeFile(const std::string& name, const std::string& bytes) const {
        const fs::path p = root() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Turns the outcome into a string that can be compared. A task that succeeds gives "no
    // failure", so an error that does not appear shows up as a mismatch instead of passing
    // unnoticed.
    static std::string failureOf(QCoro::Task<std::vector<CaptionWordPtr>> task) {
        try {
            runTask(std::move(task));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    }
    // The brackets make blanks at the ends of a word visible: "< hi >" and "<hi>" differ.
    static std::string texts(const std::vector<CaptionWordPtr>& words) {
        std::string out;
        for (const auto& w : words) out += "<" + w->text + ">";
        return out;
    }

    QTemporaryDir dir_{QDir::tempPath() + "/transcribe-XXXXXX"};
};

// ---- server ---------------------------------------------------------------

TEST_F(TranscriptionTest, ServerSendsOneStreamedFilePartAndReadsTrimmedWords) {
    FakeHttpServer server;
    // The first word has blanks around it and a start finer than a millisecond: it must come back
    // trimmed and at 250 ms for 0.2504 s. The second has times written as integers, which are
    // accepted as well.
    server.route("POST", "/api/v1/transcribe",
                 FakeHttpServer::Response::json({{"words", {{{"w", " hi "}, {"s", 0.2504}, {"e", 0.7}},
                                                             {{"w", "there"}, {"s", 1}, {"e", 1.5}}}},
                                                 {"lang", "en"}}));
    std::string wav = "RIFF\x24\x00\x00\x00WAVEfmt ";
    // The length is given because the text starts with a zero byte, where a plain literal would
    // end. The line break and the dashes look like the start of a multipart boundary and must pass
    // through as data.
    wav += std::string("\0\r\n--\xff", 6);
    for (int i = 0; i < 200000; ++i) wav.push_back(static_cast<char>(i * 7));
    const auto audio = writeFile("speech.wav", wav);

    ServerTranscriptionService withKey(server.url("/api"), std::string(48, 'a'));
    const auto words = runTask(withKey.transcribe("src1", audio.string()));
    EXPECT_EQ(texts(words), "<hi><there>");
    EXPECT_EQ(words[0]->sourceId, "src1");
    EXPECT_EQ(words[0]->start, fromMs(250));
    EXPECT_EQ(words[0]->end, fromMs(700));
    EXPECT_FALSE(words[0]->emphasis);
    EXPECT_FALSE(words[0]->lang);
    EXPECT_EQ(words[0]->size, 1.0);

    const auto req = server.lastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/v1/transcribe");
    ASSERT_EQ(req.parts.size(), 1u);
    EXPECT_EQ(req.parts[0].name, "file");
    EXPECT_EQ(req.parts[0].filename, "audio.wav");
    EXPECT_EQ(req.parts[0].contentType, "audio/wav");
    // Compared inside EXPECT_TRUE so that a mismatch does not print 200 KB of audio.
    EXPECT_TRUE(req.parts[0].content == wav);
    EXPECT_EQ(req.header("X-Api-Key"), std::string(48, 'a'));

    // A slash at the end of the base address must not be doubled in the request path.
    ServerTranscriptionService noKey(server.url("/api/"), std::nullopt);
    runTask(noKey.transcribe("src1", audio.string()));
    EXPECT_EQ(server.lastRequest().path, "/api/v1/transcribe");
    EXPECT_FALSE(server.lastRequest().hasHeader("X-Api-Key"));
}

// The exact bytes on the wire, read by a bare socket server.
TEST_F(TranscriptionTest, ServerBodyIsPrefixFileAndClosingLine) {
    // The listener lives on this thread, so it gets its turn to read and answer only while runTask
    // waits for the transcription.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QByteArray raw;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = listener.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&raw, socket] {
            raw += socket->readAll();
            // A request arrives in pieces, so each call adds to raw and returns until the headers
            // are complete and Content-Length bytes have followed the blank line. Answering
            // earlier could leave part of the body out of the comparison below.
            const qsizetype headEnd = raw.indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            // Header names may come in any case, hence the search in a lower-case copy, whose
            // positions match those in raw. 15 is the length of "content-length:".
            const qsizetype at = raw.toLower().indexOf("content-length:");
            const qsizetype lineEnd = raw.indexOf("\r\n", at);
            const qsizetype length = raw.mid(at + 15, lineEnd - at - 15).trimmed().toLongLong();
            if (raw.size() - headEnd - 4 < length) return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"
                          "Connection: close\r\n\r\n{\"words\":[]}");
            socket->disconnectFromHost();
        });
    });
    std::string wav = "RIFF";
    // The shifted part changes every 128 bytes, so the pattern does not simply repeat every 256
    // and blocks sent out of order are likelier to show.
    for (int i = 0; i < 300000; ++i) wav.push_back(static_cast<char>((i * 13) ^ (i >> 7)));
    const auto audio = writeFile("raw.wav", wav);
    ServerTranscriptionService s("http://127.0.0.1:" + std::to_string(listener.serverPort()) + "/api", "k3y");
    EXPECT_TRUE(runTask(s.transcribe("a", audio.string())).empty());

    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    const std::string head = raw.left(headEnd).toStdString();
    const std::string body = raw.mid(headEnd + 4).toStdString();
    EXPECT_EQ(head.rfind("POST /api/v1/transcribe HTTP/1.1\r\n", 0), 0u);
    const std::string marker = "boundary=----kalvio";
    const auto at = head.find(marker);
    ASSERT_NE(at, std::string::npos);
    // The digits are read from the header because the test cannot know them beforehand; the body
    // must then use the same ones.
    const std::string digits = head.substr(at + marker.size(), head.find("\r\n", at) - at - marker.size());
    ASSERT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    const std::string boundary = "----kalvio" + digits;
    const std::string want = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                             "Content-Type: audio/wav\r\n\r\n" +
                             wav + "\r\n--" + boundary + "--\r\n";
    EXPECT_TRUE(body == want) << "body of " << body.size() << " bytes, wanted " << want.size();
    EXPECT_NE(head.find("X-Api-Key: k3y"), std::string::npos);
    EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos);  // streamed with a known length
}

TEST_F(TranscriptionTest, ServerFailures) {
    FakeHttpServer server;
    const auto audio = writeFile("a.wav", "RIFFdata");
    const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef";
    // Each call sets a new reply and builds a new service with the same key, so the search for the
    // key in messages and log covers the failures made here.
    const auto failureWith = [&](FakeHttpServer::Response r, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        server.route("POST", "/api/v1/transcribe", std::move(r));
        ServerTranscriptionService s(server.url("/api"), key, limit);
        return failureOf(s.transcribe("a", audio.string()));
    };
    using R = FakeHttpServer::Response;
    EXPECT_EQ(failureWith(R::text("bad key", 401)), "transcribe 401: bad key");
    // In the 48 h row 1e300 seconds would not fit a 64-bit time, so the range has to be tested on
    // the floating-point value before it is converted. The last row has no want because its
    // expected text is put together in the loop.
    const struct {
        const char* name;
        R reply;
        const char* want;
    } cases[] = {
        {"text time", R::json({{"words", {{{"w", "a"}, {"s", "x"}, {"e", 1}}}}}), "transcribe: malformed word in the reply"},
        {"no words", R::json({{"text", "a"}}), "transcribe: the reply has no word list"},
        {"not JSON", R::text("<html>"), "transcribe: the reply is not JSON"},
        {"negative", R::json({{"words", {{{"w", "a"}, {"s", -1}, {"e", 1}}}}}),
         "transcribe: word times out of range in the reply"},
        {"end before start", R::json({{"words", {{{"w", "a"}, {"s", 2}, {"e", 1}}}}}),
         "transcribe: word times out of range in the reply"},
        {"beyond 48 h", R::json({{"words", {{{"w", "a"}, {"s", 1}, {"e", 1e300}}}}}),
         "transcribe: word times out of range in the reply"},
        {"not UTF-8", R::text("\xff\xfe", 200), "transcribe 200: the reply is not UTF-8"},
        {"long body cut, controls escaped", R::text("line1\nline2\x1b" + std::string(400, 'x'), 500),
         nullptr},
    };
    for (const auto& c : cases) {
        const std::string got = failureWith(c.reply);
        if (c.want) {
            EXPECT_EQ(got, c.want) << c.name;
        } else {
            // The cut counts characters before escaping: line1, the line break, line2 and the
            // control character make 12, and 288 more reach 300. Escaping then makes the message
            // longer than that.
            EXPECT_EQ(got, "transcribe 500: line1\\nline2\\u001B" + std::string(288, 'x') + "…") << c.name;
        }
        EXPECT_EQ(got.find(key), std::string::npos) << c.name;
    }

    // A reply beyond the cap is cut off instead of read into memory whole
    // (32 MiB in the application; a small cap here).
    {
        server.route("POST", "/api/v1/transcribe", R::text(std::string(5000, ' '), 200));
        ServerTranscriptionService small(server.url("/api"), key, std::chrono::seconds(10), 4096);
        EXPECT_EQ(failureOf(small.transcribe("a", audio.string())), "transcribe: the reply is larger than 4096 bytes");
    }

    // A server that never answers fails after the stall limit, not never.
    R stalled = R::json({{"words", Json::array()}});
    stalled.delay = std::chrono::milliseconds(3000);
    // Waiting for the late reply would have given its words, not this failure.
    EXPECT_EQ(failureWith(stalled, std::chrono::milliseconds(400)), "transcribe: no answer within 400 ms");
    EXPECT_EQ(log().find(key), std::string::npos);
}

TEST_F(TranscriptionTest, ServerUnconfiguredSendsNothing) {
    FakeHttpServer server;
    const auto audio = writeFile("a.wav", "RIFF");
    // Refused are no address, an empty one, plain http to a remote host, and a scheme that is not
    // http at all, even though that one points at this machine.
    for (std::optional<std::string> base : {std::optional<std::string>{}, std::optional<std::string>{""},
                                            std::optional<std::string>{"http://transcribe.example.com/api"},
                                            std::optional<std::string>{"ftp://127.0.0.1/api"}}) {
        ServerTranscriptionService s(base, "k");
        EXPECT_FALSE(s.configured());
        EXPECT_EQ(failureOf(s.transcribe("a", audio.string())), "transcription server not configured");
    }
    EXPECT_EQ(server.requestCount(), 0u);
    // configured() judges the address alone, so no server has to be there. Plain http passes in
    // the next line because the host is local.
    EXPECT_TRUE(ServerTranscriptionService("https://transcribe.example.com/api", std::nullopt).configured());
    EXPECT_TRUE(ServerTranscriptionService("http://localhost:9/api", std::nullopt).configured());
    EXPECT_NE(log().find("transcription server not configured: the address must be https"), std::string::npos);
}

// ---- device over a scripted channel -------------------------------------

TEST_F(TranscriptionTest, DeviceKeepsWordsAsReceivedAndPassesErrorsOn) {
    // The pair joins an app side and a platform side in memory. The handler reads answer and
    // errorMessage by reference at each call, so the test changes the next reply by assigning to
    // them, and seenArgs holds the arguments of the latest call.
    tk::LocalMessengerPair pair;
    tk::EncodableValue answer;
    std::optional<std::string> errorMessage;
    tk::EncodableMap seenArgs;
    tk::MethodChannel("kalvio/engine", pair.platform())
        .setMethodCallHandler([&](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            seenArgs = call.arguments.asMap();
            if (errorMessage) result->error("transcribe", *errorMessage);
            else result->success(answer);
        });
    DeviceTranscriptionService device(pair.app());

    answer = tk::EncodableList{tk::EncodableMap{{"w", " hi "}, {"s", 0.5}, {"e", 1}},
                               tk::EncodableMap{{"w", "you"}, {"s", 1}, {"e", 1.2504}}};
    const auto words = runTask(device.transcribe("s1", "/tmp/x.wav"));
    // Unlike the server's words, the device's keep their blanks.
    EXPECT_EQ(texts(words), "< hi ><you>");
    EXPECT_EQ(words[1]->end, fromMs(1250));
    EXPECT_EQ(seenArgs, (tk::EncodableMap{{"path", "/tmp/x.wav"}}));  // no language

    answer = nullptr;
    EXPECT_TRUE(runTask(device.transcribe("s1", "/tmp/x.wav")).empty());
    // One wrong type refuses the whole reply: a number as the text here, a string as the time
    // below.
    answer = tk::EncodableList{tk::EncodableMap{{"w", 3}, {"s", 0.5}, {"e", 1}}};
    EXPECT_EQ(failureOf(device.transcribe("s1", "x")), "transcribe: malformed word in the engine's reply");
    answer = tk::EncodableList{tk::EncodableMap{{"w", "a"}, {"s", "0"}, {"e", 1}}};
    EXPECT_EQ(failureOf(device.transcribe("s1", "x")), "transcribe: malformed word in the engine's reply");
    errorMessage = "reader failed: unavailable: locale fr-FR";
    EXPECT_EQ(failureOf(device.transcribe("s1", "x")), "transcribe: reader failed: unavailable: locale fr-FR");

    // With the spoken language of the moment: asked at each call and sent.
    std::string spoken = "en";
    // The language comes from a function and not from a fixed value, so a setting changed between
    // two calls reaches the second without a new service.
    DeviceTranscriptionService withLanguage(pair.app(), [&spoken] { return spoken; });
    errorMessage.reset();
    answer = nullptr;
    (void)runTask(withLanguage.transcribe("s1", "/tmp/x.wav"));
    EXPECT_EQ(seenArgs, (tk::EncodableMap{{"path", "/tmp/x.wav"}, {"language", "en"}}));
    spoken = "nl-BE";
    (void)runTask(withLanguage.transcribe("s1", "/tmp/x.wav"));
    EXPECT_EQ(seenArgs, (tk::EncodableMap{{"path", "/tmp/x.wav"}, {"language", "nl-BE"}}));
}

// The language sent: the user's choice, else the system's, else the interface's.
TEST(SpokenLanguage, ChoiceThenSystemThenInterface) {
    // "auto" and an empty choice both defer to the system list, where C, POSIX and empty entries
    // name no language and are skipped: C, de-DE gives de-DE. If nothing is left the interface
    // language is sent, and en when that is empty too.
    const struct {
        std::string chosen;
        QStringList system;
        std::string ui;
        std::string sent;
    } cases[] = {{"en", {"fr-FR"}, "fr", "en"},          {"auto", {"nl-BE", "en-US"}, "fr", "nl-BE"},
                 {"auto", {"C"}, "it", "it"},             {"auto", {"POSIX", ""}, "es", "es"},
                 {"", {}, "fr", "fr"},                    {"auto", {"C", "de-DE"}, "en", "de-DE"},
                 {"auto", {}, "", "en"}};
    for (const auto& c : cases) EXPECT_EQ(spokenLanguage(c.chosen, c.system, c.ui), c.sent) << c.chosen;
}

// What the captions panel says after a failure: the kind in words, then the error itself.
TEST(SpokenLanguage, FailureNoteSaysWhatAndWhy) {
    const L10n& l = L10n::of();
    // The error text decides the kind: an unavailable locale and a server that is not configured
    // read as not available, while a 401 falls under the general wording. The original error
    // stands at the end, so the detail is not lost.
    const QString locale = transcriptionFailureNote("transcribe: reader failed: unavailable: locale fr", l);
    EXPECT_TRUE(locale.startsWith(l.errNotAvailable())) << locale.toStdString();
    EXPECT_TRUE(locale.endsWith(l.errDetails() + ": transcribe: reader failed: unavailable: locale fr"));
    EXPECT_TRUE(transcriptionFailureNote("transcription server not configured", l).startsWith(l.errNotAvailable()));
    EXPECT_TRUE(transcriptionFailureNote("transcribe 401: no key", l).startsWith(l.errGeneric()));
}

// ---- fallback, hybrid, composition ----------------------------------------

class ScriptedService final : public TranscriptionService {
public:
    // The services of one test write to the same list, so it shows the order of calls across them.
    // The names begin with D and S, and the tests join those first letters into strings such as
    // DS.
    ScriptedService(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}
    std::optional<std::string> failWith;
    std::vector<std::string> words;

    QCoro::Task<std::vector<CaptionWordPtr>> transcribe(std::string sourceId, std::string) override {
        calls_.push_back(name_);
        if (failWith) throw TranscriptionError(*failWith);
        std::vector<CaptionWordPtr> out;
        for (const auto& w : words) out.push_back(transcribedWord(sourceId, w, 0, 0.1));
        co_return out;
    }
    std::string typeName() const override { return name_; }

private:
    std::string name_;
    std::vector<std::string>& calls_;
};

TEST_F(TranscriptionTest, FallbackTable) {
    // An empty answer and a failure both move on to the next service. An empty list is the final
    // result only if nothing failed: when the device fails and the server finds no words, the
    // device's failure is raised, since an empty reply alone would hide it. When both fail, the
    // last failure is the one raised.
    const struct {
        const char* name;
        std::optional<std::string> deviceFails;
        std::vector<std::string> deviceWords;
        std::optional<std::string> serverFails;
        std::vector<std::string> serverWords;
        const char* want;  // words, or "!" + the failure raised
        const char* calls;
    } cases[] = {
        {"device answers", {}, {"a"}, {}, {"b"}, "<a>", "D"},
        {"device empty, server answers", {}, {}, {}, {"b"}, "<b>", "DS"},
        {"both empty", {}, {}, {}, {}, "", "DS"},
        {"device fails, server answers", "dev down", {}, {}, {"b"}, "<b>", "DS"},
        {"device fails, server empty", "dev down", {}, {}, {}, "!dev down", "DS"},
        {"both fail", "dev down", {}, "srv down", {}, "!srv down", "DS"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        auto device = std::make_shared<ScriptedService>("DeviceTranscriptionService", calls);
        auto server = std::make_shared<ScriptedService>("ServerTranscriptionService", calls);
        device->failWith = c.deviceFails;
        device->words = c.deviceWords;
        server->failWith = c.serverFails;
        server->words = c.serverWords;
        FallbackTranscriptionService fallback({device, server});
        std::string got;
        try {
            got = texts(runTask(fallback.transcribe("s", "x")));
        } catch (const std::exception& e) {
            got = std::string("!") + e.what();
        }
        EXPECT_EQ(got, c.want) << c.name;
        std::string order;
        for (const auto& n : calls) order += n[0];
        EXPECT_EQ(order, c.calls) << c.name;
    }
    EXPECT_NE(log().find("transcription DeviceTranscriptionService failed: dev down"), std::string::npos);
    EXPECT_NE(log().find("transcription ServerTranscriptionService failed: srv down"), std::string::npos);
}

TEST_F(TranscriptionTest, HybridChoosesTheOrder) {
    using M = tk::EncodableMap;
    // One second is 32000 bytes, and 480 x 32000 = 15360000.
    const std::int64_t limit = 15360000;  // 480 s
    // The choice rests on size and status alone. Up to 480 s the device is preferred unless the
    // status speaks against it; on battery the bounds are 40 % and 120 s, both still allowed.
    // thermal is cut to a whole number, so 1.9 passes and 2 does not.
    const struct {
        const char* name;
        std::optional<M> status;
        std::int64_t bytes;
        bool device;
    } rules[] = {
        {"480 s, no status", std::nullopt, limit, true},
        {"one byte more", std::nullopt, limit + 1, false},
        {"over 480 s whatever the status", M{{"charging", true}}, limit + 1, false},
        {"on battery at 40 %, 120 s", M{{"charging", false}, {"battery", 0.4}}, 120 * 32000, true},
        {"on battery at 39 %", M{{"charging", false}, {"battery", 0.39}}, 120 * 32000, false},
        {"on battery, 121 s", M{{"charging", false}, {"battery", 0.4}}, 121 * 32000, false},
        {"hot", M{{"thermal", 2}, {"battery", 1.0}}, 32000, false},
        {"1.9 counts as 1", M{{"thermal", 1.9}}, 32000, true},
        {"low power", M{{"lowPower", true}}, 32000, false},
        {"mistyped keys take defaults", M{{"charging", "no"}, {"thermal", "hot"}}, 32000, true},
    };
    for (const auto& r : rules) EXPECT_EQ(HybridTranscriptionService::preferDevice(r.status, r.bytes), r.device) << r.name;

    // Only the size matters here, so the file is stretched with resize_file instead of writing 15
    // MB of audio.
    const auto sparse = [&](const std::string& name, std::int64_t size) {
        const auto p = writeFile(name, "");
        fs::resize_file(p, static_cast<std::uintmax_t>(size));
        return p.string();
    };
    // Both services answer with no words, so each run calls both and the string shows the order.
    // One byte over the limit still logs 480 s because whole seconds are shown, and a missing file
    // counts as 0 s, which leaves the choice to the status.
    const struct {
        std::string path;
        std::optional<M> status;
        const char* calls;
        const char* line;
    } runs[] = {
        {sparse("at-limit.wav", limit), std::nullopt, "DS", "transcription hybrid: device (480 s)"},
        {sparse("over.wav", limit + 1), std::nullopt, "SD", "transcription hybrid: server (480 s)"},
        {(root() / "missing.wav").string(), M{{"thermal", 1.9}}, "DS", "transcription hybrid: device (0 s)"},
        {(root() / "missing.wav").string(), M{{"thermal", 3}}, "SD", "transcription hybrid: server (0 s)"},
    };
    for (const auto& run : runs) {
        std::vector<std::string> calls;
        auto device = std::make_shared<ScriptedService>("DeviceTranscriptionService", calls);
        auto server = std::make_shared<ScriptedService>("ServerTranscriptionService", calls);
        const std::optional<M> status = run.status;
        HybridTranscriptionService hybrid(device, server, [status]() -> QCoro::Task<std::optional<M>> { co_return status; });
        EXPECT_TRUE(runTask(hybrid.transcribe("s", run.path)).empty());
        std::string order;
        for (const auto& n : calls) order += n[0];
        EXPECT_EQ(order, run.calls) << run.path;
        EXPECT_NE(log().find(run.line), std::string::npos) << run.line;
    }
}

TEST_F(TranscriptionTest, CompositionPerSetting) {
    std::vector<std::string> calls;
    auto device = std::make_shared<ScriptedService>("DeviceTranscriptionService", calls);
    auto server = std::make_shared<ScriptedService>("ServerTranscriptionService", calls);
    // No status is known, so the hybrid decides by size; the file used below does not exist and
    // counts as 0 bytes, which puts the device first.
    const DeviceStatusFn none = []() -> QCoro::Task<std::optional<tk::EncodableMap>> { co_return std::nullopt; };
    const struct {
        TranscriptionEngine engine;
        const char* type;
        const char* calls;
    } cases[] = {
        {TranscriptionEngine::local, "FallbackTranscriptionService", "DS"},
        {TranscriptionEngine::server, "FallbackTranscriptionService", "SD"},
        {TranscriptionEngine::hybrid, "HybridTranscriptionService", "DS"},
    };
    for (const auto& c : cases) {
        // The same two services serve each case, so the list must be emptied or the order would
        // include earlier calls.
        calls.clear();
        const auto service = transcriptionServiceFor(c.engine, device, server, none);
        EXPECT_EQ(service->typeName(), c.type);
        runTask(service->transcribe("s", "/nonexistent.wav"));
        std::string order;
        for (const auto& n : calls) order += n[0];
        EXPECT_EQ(order, c.calls) << c.type;
    }
}

}  // namespace
