/*
 * Checks how a failure in the AI features is turned into what the user reads, what support details
 * show and what goes into the log. An exception pointer is given to `v2ErrorText` for the
 * sentence, `v2ErrorKind` for the category and `v2ErrorDetails` for the technical line, while
 * `genErrorText` starts from a whole `Generation`. `logSafe` works on plain text and is tested by
 * itself. The tests share no state and need no order.
 */
#include "features/ai/domain/ai_errors.h"

#include "features/account/data/server_project_import.h"
#include "features/ai/domain/generation.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

std::exception_ptr api(int status, std::string code, std::optional<std::string> message = std::nullopt,
                       std::optional<Json> body = std::nullopt) {
    return std::make_exception_ptr(ApiError(status, std::move(code), std::move(message), std::move(body)));
}

TEST(AiErrors, TextsAndKinds) {
    const L10n& l = L10n::of();
    struct Row {
        std::exception_ptr error;
        QString text;
        V2Error kind;
    };
    // The server's message is shown only in some cases. A 503 or a 500 with its own code passes on
    // a readable sentence, but not text that looks like a database or code error, not under the
    // general code "http_500", and not when the body lists "errors". For 429, 422 and 400 the
    // app's own text is used whatever the message says. The kind does not depend on which text was
    // picked.
    const std::vector<Row> rows = {
        {api(0, "offline"), l.errOffline(), V2Error::offline},
        {api(0, "timeout"), l.genErrTimeout(), V2Error::timeout},
        {api(401, "http_401"), l.errSignedOut(), V2Error::signedOut},
        {api(501, "not_configured"), l.errNotAvailable(), V2Error::notAvailable},
        {api(404, "project_not_found"), l.errProjectNotFound(), V2Error::notAvailable},
        {api(429, "http_429", "slow down"), l.errThrottle(), V2Error::busy},
        {api(503, "queue_full", "All our robots are busy, back soon."), "All our robots are busy, back soon.",
         V2Error::busy},
        {api(503, "queue_full", "SQLSTATE[HY000]: General error"), l.errBusy(), V2Error::busy},
        {api(500, "http_500", "Internal things happened"), l.errServer(), V2Error::server},
        {api(500, "render_failed", "The picture could not be drawn."), "The picture could not be drawn.",
         V2Error::server},
        {api(500, "render_failed", "Call to undefined function foo()"), l.errServer(), V2Error::server},
        {api(500, "render_failed", "Nice sentence", Json{{"errors", {{"a", {"x"}}}}}), l.errServer(), V2Error::server},
        {api(422, "invalid", "The name field is required."), l.errInvalid(), V2Error::invalid},
        {api(400, "nope", "Plain words"), l.errInvalid(), V2Error::invalid},
        {api(409, "no_talking_person"), l.errNoTalkingPerson(), V2Error::noTalkingPerson},
        {std::make_exception_ptr(ProjectOpenError("p1", "bad")), l.genErrOpen(), V2Error::server},
        {ProjectSyncError::pointer(), l.errSyncFailed(), V2Error::server},
        {std::make_exception_ptr(std::runtime_error("boom")), l.genErrUnexpected(), V2Error::server},
    };
    for (const Row& r : rows) {
        // The details line names the failing row in the output; "-" stands in for errors that have
        // none.
        EXPECT_EQ(v2ErrorText(l, r.error), r.text) << v2ErrorDetails(r.error).value_or("-");
        EXPECT_EQ(v2ErrorKind(r.error), r.kind) << v2ErrorDetails(r.error).value_or("-");
    }
    EXPECT_EQ(l.errSignedOut(), "Sign in to your Tessaro account to use AI.");
    EXPECT_EQ(l.genErrOpen(), QString::fromUtf8("Your video is ready in your account, but the app couldn\u2019t open it. "
                                                "Tap \u201COpen again\u201D: you won\u2019t be charged twice."));
}

TEST(AiErrors, DetailsLine) {
    const Json body = {{"errors", {{"email", {"is taken", "other"}}, {"name", Json::array()}}}, {"detail", "  see docs "}};
    // Parts are trimmed and joined in a fixed order. Of the field errors only "is taken" appears:
    // the second email message is left out, and so is "name" with its empty list.
    EXPECT_EQ(v2ErrorDetails(api(422, "invalid", " Bad input ", body)),
              "422 \u00B7 invalid \u00B7 Bad input \u00B7 email: is taken \u00B7 see docs");
    // Status 0 is not printed, and a message equal to the code is shown once.
    EXPECT_EQ(v2ErrorDetails(api(0, "offline", "offline")), "offline");
    EXPECT_EQ(v2ErrorDetails(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
    EXPECT_EQ(v2ErrorDetails(ProjectSyncError::pointer()), std::nullopt);
    EXPECT_EQ(v2ErrorDetails(std::make_exception_ptr(ProjectOpenError("p", "x"))), std::nullopt);
}

TEST(AiErrors, GenerationTexts) {
    const L10n& l = L10n::of();
    Generation g;
    g.status = GenStatus::failed;
    EXPECT_EQ(genErrorText(l, g), l.genErrJobFailed());
    // The message "GPU on fire" is held back: a failed job gets the general text. A timeout, in
    // the next check, keeps its own.
    EXPECT_EQ(genErrorText(l, g.copyWith({.error = api(500, "job_failed", "GPU on fire")})), l.genErrJobFailed());
    EXPECT_EQ(genErrorText(l, g.copyWith({.error = api(0, "timeout")})), l.genErrTimeout());
    // `g` itself never gets an error, since `copyWith` returns a changed copy. The text here
    // therefore comes from the status alone.
    EXPECT_EQ(genErrorText(l, g.copyWith({.status = GenStatus::openFailed})), l.genErrOpen());
}

TEST(AiErrors, LogSafeEscapesAndCuts) {
    // The literal is split because a hex escape takes in all hex digits that follow, and "\x01c"
    // would be read as one character.
    EXPECT_EQ(logSafe("a\nb\r\x01" "c"), "a\\nb\\r\\u0001c");
    EXPECT_EQ(QString::fromStdString(logSafe(std::string(800, 'x'))).size(), 500);
    // A character outside the basic plane is never cut in half.
    std::string emoji;
    // Each of these takes four bytes in UTF-8 and two units in a QString, so 300 make 600 units. A
    // limit of 500 keeps 250 whole characters; 499 would split the last one, so 249 remain, which
    // is 498 units.
    for (int i = 0; i < 300; ++i) emoji += "\xF0\x9F\x8E\xAC";
    EXPECT_EQ(QString::fromStdString(logSafe(emoji)).size(), 500);
    EXPECT_EQ(QString::fromStdString(logSafe(emoji, 499)).size(), 498);
}

}  // namespace
