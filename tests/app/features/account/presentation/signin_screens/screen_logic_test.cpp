/*
 * Checks the text, state and geometry functions behind the account page, the sign-in panel, the
 * passkey list and the generation views. Plain values go in and the returned value is compared, so
 * no window is shown and no server is contacted. Larger sets of inputs sit in a table walked by
 * one loop. Functions that depend on the time take the current moment as an argument, which keeps
 * texts such as "1 h ago" the same on each run. An empty optional means there is nothing to show
 * or send, which several tests tell apart from an empty string.
 */
#include <gtest/gtest.h>

#include "features/account/application/account_page.h"
#include "features/account/domain/api_error.h"
#include "features/ai/application/gen_views.h"
#include "support/fixtures.h"

#include <QFile>
#include <QTemporaryDir>

using namespace tessaro;

namespace {
const QString en = "en";
// Wraps the error without throwing it, so a table row can hold an API failure next to an ordinary
// exception.
std::exception_ptr api(int status, const std::string& code) { return std::make_exception_ptr(ApiError(status, code)); }
}  // namespace

// The length rule wins over the comparison: "1234567" with a different repeat gets the length
// notice, not the mismatch one. Length is counted in characters, not UTF-16 units. Six digits plus
// the emoji fill 8 units in a QString but are 7 characters, so a plain size() check would let that
// row through.
TEST(AccountPageLogic, PasswordChecksComeBeforeAnyRequest) {
    struct Case { QString pw, repeat; std::optional<QString> notice; };
    const Case cases[] = {
        {"1234567", "different", QString("8 characters minimum.")},
        {"12345678", "12345679", QString("The two passwords differ.")},
        {"12345678", "12345678", std::nullopt},
        // Seven characters typed, one of them outside the basic plane: still too short.
        {QString::fromUtf8("123456\xF0\x9F\x98\x80"), QString::fromUtf8("123456\xF0\x9F\x98\x80"),
         QString("8 characters minimum.")},
    };
    for (const auto& c : cases) EXPECT_EQ(passwordProblem(en, c.pw, c.repeat), c.notice) << c.pw.toStdString();
}

// The error code picks the text first, and the two 409 rows show why the status alone is not
// enough. An unknown code falls back to its status, so 422 still points at the fields, while 500
// and exceptions that are not an ApiError share the general text.
TEST(AccountPageLogic, FailureTexts) {
    struct Case { std::exception_ptr e; QString text; };
    const Case cases[] = {
        {api(401, "invalid_credentials"), "Current password is incorrect."},
        {api(409, "email_taken"), "This address is already used."},
        {api(409, "same_email"), "This is already your address."},
        {api(429, "rate_limited"), "Too many attempts. Try again in a few minutes."},
        {api(0, "offline"), "No internet connection."},
        {api(422, "something_new"), "Check the fields you entered."},
        {api(500, "boom"), "Something went wrong. Please try again."},
        {std::make_exception_ptr(std::runtime_error("x")), "Something went wrong. Please try again."},
    };
    for (const auto& c : cases) EXPECT_EQ(accountMessage(en, c.e), c.text);
}

// Units are cut down, not rounded: 90 minutes is "1 h ago" and 30 hours is "1 d ago". A moment 30
// minutes ahead, as a clock that runs behind would produce, reads "just now" instead of a negative
// age. No date at all gives an empty text.
TEST(AccountPageLogic, AgoTable) {
    const auto now = tk::DateTime::utc(2025, 6, 1, 12);
    struct Case { std::optional<tk::DateTime> at; QString text; };
    const Case cases[] = {
        {std::nullopt, ""},
        {now - std::chrono::minutes(1), "just now"},
        {now + std::chrono::minutes(30), "just now"},
        {now - std::chrono::minutes(2), "2 min ago"},
        {now - std::chrono::minutes(90), "1 h ago"},
        {now - std::chrono::hours(30), "1 d ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(ago(en, c.at, now), c.text);
}

TEST(AccountPageLogic, SupportSubjectAndLogTail) {
    // Blanks are trimmed before the emptiness test, so a subject made of spaces gets the default
    // one.
    EXPECT_EQ(supportSubject("   "), "Tessaro");
    EXPECT_EQ(supportSubject("  Hi "), "Hi");

    QTemporaryDir dir;
    const QString path = dir.filePath("app.log");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 250000 bytes in two blocks: keeping the last 200000 drops exactly the 'a' block. A cut at
    // the wrong end, or one byte too long, would leave an 'a' in the result.
    f.write(QByteArray(50000, 'a') + QByteArray(200000, 'b'));
    f.close();
    const auto logs = supportLogs(true, path);
    ASSERT_TRUE(logs);
    EXPECT_EQ(logs->size(), 200000);
    EXPECT_FALSE(logs->contains('a'));
    // Refused consent, a missing file and an empty path each give no logs at all, not an empty
    // text.
    EXPECT_FALSE(supportLogs(false, path));
    EXPECT_FALSE(supportLogs(true, dir.filePath("missing.log")));
    EXPECT_FALSE(supportLogs(true, ""));

    // A cut that would split a pair keeps the whole character instead.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Five characters in seven UTF-16 units: x, two emoji of two units each, y and z. The limit
    // counts characters. A tail of 4 therefore keeps both emoji and "yz", which is 6 units;
    // counting units would have lost the first emoji. A limit beyond the length returns the whole
    // text.
    const QString text = "x" + smile + smile + "yz";
    EXPECT_EQ(tailCodePoints(text, 3), smile + "yz");
    EXPECT_EQ(tailCodePoints(text, 4), smile + smile + "yz");
    EXPECT_EQ(tailCodePoints(text, 99), text);
    EXPECT_TRUE(QString(tailCodePoints(text, 3)).toUtf8().isValidUtf8());
}

TEST(AccountPageLogic, ProfileTexts) {
    // The name comes first, then the address, and the letter is upper-cased beyond ASCII too. With
    // neither there is no letter.
    EXPECT_EQ(avatarLetter("", "zoe@x.io"), "Z");
    EXPECT_EQ(avatarLetter("émile", "a@b"), "É");
    EXPECT_EQ(avatarLetter("", ""), "");
    // The day shown is the one written in the string. In UTC this moment is already 04:30 on 1
    // March, so formatting the UTC date would print 01/03/2024.
    EXPECT_EQ(memberSince(en, Json("2024-02-29T23:30:00-05:00")), QString("Member since 29/02/2024"));
    // Text that is not a date and a value that is not text both drop the line instead of failing.
    EXPECT_EQ(memberSince(en, Json("yesterday")), std::nullopt);
    EXPECT_EQ(memberSince(en, Json(12)), std::nullopt);
    // The password method leads the list, known providers get their display name, and an unknown
    // one such as "github" is printed as received. A null provider list counts as empty.
    EXPECT_EQ(signInMethods(en, true, Json::array({"apple", "google", "github"})),
              "Email and password · Apple · Google · github");
    EXPECT_EQ(signInMethods(en, false, Json()), "");
    // The French word is asked in the French interface, whatever the case or blanks.
    EXPECT_TRUE(deleteWordMatches("  supprimer ", "SUPPRIMER"));
    // The word to match is the one passed in; the English word has no special standing when
    // another is asked for.
    EXPECT_FALSE(deleteWordMatches("DELETE", "SUPPRIMER"));
}

// Rows are built from loosely filled JSON. Each absent or empty field has to vanish together with
// its separator, and a missing "current" reads as false.
TEST(AccountPageLogic, SessionRows) {
    const auto now = tk::DateTime::utc(2025, 6, 1, 12);
    // Last seen at 10:30 against 12:00 is 90 minutes, which the subtitle shows as "1 h ago". The
    // suspicious flag adds the final part.
    const SessionRowLook mac = sessionRow(en,
                                          Json{{"platform", "macOS"}, {"model", "MacBook"}, {"app_version", "2.1"},
                                               {"ip", "1.2.3.4"}, {"last_seen", "2025-06-01T10:30:00Z"},
                                               {"suspicious", true}, {"family", "f1"}},
                                          now);
    EXPECT_EQ(mac.icon, "laptop");
    EXPECT_EQ(mac.title, "MacBook · macOS");
    EXPECT_EQ(mac.subtitle, "v2.1 · 1.2.3.4 · seen 1 h ago · unusual sign-in");
    EXPECT_EQ(mac.family, "f1");
    EXPECT_FALSE(mac.current);
    // The agent kind overrides the platform: "web" reaches neither the icon nor the title.
    const SessionRowLook agent = sessionRow(en, Json{{"kind", "agent"}, {"platform", "web"}, {"current", true}}, now);
    EXPECT_EQ(agent.icon, "smart_toy");
    EXPECT_EQ(agent.title, "AI agent (MCP)");
    EXPECT_TRUE(agent.current);
    // An empty model is treated like a missing one, so the title is "iPad" with no stray dot
    // before it.
    const SessionRowLook bare = sessionRow(en, Json{{"platform", "iPad"}, {"model", ""}}, now);
    EXPECT_EQ(bare.icon, "tablet_mac");
    EXPECT_EQ(bare.title, "iPad");
    EXPECT_EQ(sessionRow(en, Json::object(), now).title, "Device");
}

TEST(SignInLogic, PanelStatesAndPasskeyTexts) {
    const auto l10n = lookupL10n("en");
    // The first flag is busy, the second is registration. While busy the label shrinks to an
    // ellipsis and the actions go inactive, but the forgotten-password link stays; registration is
    // what hides it.
    const SignInLook busy = signInLook(*l10n, true, false);
    EXPECT_EQ(busy.primaryLabel, "…");
    EXPECT_FALSE(busy.actionsActive);
    EXPECT_TRUE(busy.showsForgot);
    const SignInLook reg = signInLook(*l10n, false, true);
    EXPECT_EQ(reg.primaryLabel, "Create my account");
    EXPECT_EQ(reg.modeLink, "I already have an account");
    EXPECT_FALSE(reg.showsForgot);

    const AS as = AS::of(QString("en"));
    EXPECT_EQ(signInErrorLine(as, *l10n, std::string("invalid_credentials")), QString("Wrong e-mail or password."));
    EXPECT_EQ(signInErrorLine(as, *l10n, std::string("passkey_exists")),
              QString("A Tessaro passkey already exists on this device."));
    // No error code means no line, which differs from an unknown error.
    EXPECT_EQ(signInErrorLine(as, *l10n, std::nullopt), std::nullopt);
    // A name of blanks counts as not given, so nothing is sent for it; a real one is trimmed.
    EXPECT_EQ(registrationName("   "), std::nullopt);
    EXPECT_EQ(registrationName(" Ann "), std::optional<std::string>("Ann"));
    EXPECT_FALSE(forgotSends("ann.example.com"));

    // This passkey has a creation date but no last use, so the subtitle ends in "never used". Both
    // dates in this test are built in local time so that the expected day does not hang on the
    // machine's time zone.
    PasskeyInfo synced{.id = "1", .name = "Key", .synced = true};
    synced.createdAt = tk::DateTime::local(2025, 3, 5, 9);
    EXPECT_EQ(passkeySubtitle(as, synced), "synced · created 05/03/2025 · never used");
    // The provider repeats the name here and is left out; once it becomes "1Password" it appears.
    // The missing creation date simply drops its part.
    PasskeyInfo named{.id = "2", .name = "YubiKey", .provider = "YubiKey"};
    named.lastUsedAt = tk::DateTime::local(2025, 11, 20, 23);
    EXPECT_EQ(passkeySubtitle(as, named), "used 20/11/2025");
    named.provider = "1Password";
    EXPECT_EQ(passkeySubtitle(as, named), "1Password · used 20/11/2025");

    // A rename goes out only when it changes something: the same name after trimming, blanks, or
    // no answer at all give nothing to send.
    EXPECT_EQ(passkeyRenameTo(QString("  Key "), "Key"), std::nullopt);
    EXPECT_EQ(passkeyRenameTo(QString("   "), "Key"), std::nullopt);
    EXPECT_EQ(passkeyRenameTo(std::nullopt, "Key"), std::nullopt);
    EXPECT_EQ(passkeyRenameTo(QString(" New "), "Key"), std::optional<std::string>("New"));

    // Cancelling is a choice and not a failure, so it shows no message. An unrecognised failure
    // code still gets the general verification text.
    EXPECT_EQ(passkeyCreateMessage(as, std::make_exception_ptr(PasskeyCancelled())), std::nullopt);
    EXPECT_EQ(passkeyCreateMessage(as, std::make_exception_ptr(PasskeyFailure("passkey_exists"))),
              QString("A Tessaro passkey already exists on this device."));
    EXPECT_EQ(passkeyCreateMessage(as, std::make_exception_ptr(PasskeyFailure("odd"))),
              QString("The passkey could not be verified. Try again."));
}

TEST(GenViewsLogic, PaintersAndPickerGeometry) {
    // The numbers fit a shape that fills the 24 by 22 box and then loses 1 on each side. Tall:
    // height 22 gives width 22 × 0.5625 = 12.375, and less 2 that is 20 by 10.375. Wide: width 24
    // gives height 13.5, and less 2 that is 22 by 11.5.
    const QRectF tall = formatGlyphRect(0.5625, 24, 22);
    EXPECT_DOUBLE_EQ(tall.width(), 10.375);
    EXPECT_DOUBLE_EQ(tall.height(), 20);
    EXPECT_DOUBLE_EQ(tall.center().x(), 12);
    const QRectF wide = formatGlyphRect(1.7778, 24, 22);
    EXPECT_DOUBLE_EQ(wide.width(), 22);
    EXPECT_NEAR(wide.height(), 11.5, 0.01);

    // "none" has no layout at all, so callers must test the result before reading the rectangles.
    EXPECT_FALSE(safeZoneLayout("none", 180, 320));
    const auto tiktok = safeZoneLayout("tiktok", 180, 320);
    ASSERT_TRUE(tiktok);
    EXPECT_NEAR(tiktok->safe.left(), 6, 1e-9);
    EXPECT_NEAR(tiktok->safe.top(), 32.8, 1e-9);
    EXPECT_NEAR(tiktok->safe.right(), 150.8, 1e-9);
    EXPECT_NEAR(tiktok->safe.bottom(), 252, 1e-9);
    EXPECT_NEAR(tiktok->covered[1].right(), 180, 1e-9);
    // Hatch lines begin one rectangle height to the left, so slanted lines also fill the near
    // corner. For height 10 and a step of 7 they start at -10, -3, 4, 11 and 18: the last lies
    // inside the width of 20 and the next, 25, would not.
    const auto starts = safeZoneHatchStarts(QRectF(0, 0, 20, 10));
    EXPECT_EQ(starts.front(), -10);
    EXPECT_LT(starts.back(), 20);
    EXPECT_GE(starts.back() + 7, 20);

    struct Case { std::string format; double ratio; QSize frame; };
    // A valid ratio keeps 1080 on the short side: 4:5 gives 1080 / 0.8 = 1350. A word, a zero side
    // or three numbers fall back to portrait 1080 by 1920, which keeps a division by zero out of
    // the layout.
    const Case formats[] = {{"16:9", 16.0 / 9, {1920, 1080}}, {"custom", 0.5625, {1080, 1920}},
                            {"0:16", 0.5625, {1080, 1920}},   {"4:5", 0.8, {1080, 1350}},
                            {"1:1:1", 0.5625, {1080, 1920}}};
    for (const auto& c : formats) {
        EXPECT_DOUBLE_EQ(formatRatio(c.format), c.ratio) << c.format;
        EXPECT_EQ(formatFrame(c.format), c.frame) << c.format;
    }
    // Landscape is limited by width: 220 × 9 / 16 = 123.75, rounded to 124. Portrait is limited by
    // the height of 200: 200 × 9 / 16 = 112.5, rounded to 113. Both picker heights add 42 to the
    // card, giving 166 and 242.
    const PickerGeometry land = pickerGeometry("16:9", 200);
    EXPECT_EQ(land.cardWidth, 220);
    EXPECT_EQ(land.cardHeight, 124);
    EXPECT_EQ(land.height, 166);
    const PickerGeometry port = pickerGeometry("9:16", 200);
    EXPECT_EQ(port.cardWidth, 113);
    EXPECT_EQ(port.height, 242);
    // The loop starts one second in and wraps. The two values fit a loop of 3200 ms: 1000 + 0.6875
    // × 3200 = 3200, which wraps to 0.
    EXPECT_EQ(previewTimeMs(0), 1000);
    EXPECT_EQ(previewTimeMs(0.6875), 0);
}

TEST(GenViewsLogic, TileEstimateStagesAndThinkingBars) {
    const auto start = tk::DateTime::utc(2025, 1, 1);
    Generation g;
    g.at = start;
    g.status = GenStatus::running;
    struct Case { std::chrono::seconds after; double progress; GenStatus status; double shown; };
    // With nothing reported yet, the time-based estimate starts at 0.03 and stops at 0.12, even
    // after an hour. It may run at most 0.12 ahead of reported progress, so 0.5 shows as 0.62,
    // while 0.97 is not pushed any higher. Importing shows a full bar whatever was reported.
    const Case cases[] = {
        {std::chrono::seconds(10), 0, GenStatus::running, 0.12},
        {std::chrono::seconds(0), 0, GenStatus::running, 0.03},
        {std::chrono::seconds(120), 0.5, GenStatus::running, 0.62},
        {std::chrono::seconds(120), 0.97, GenStatus::running, 0.97},
        {std::chrono::seconds(5), 0.1, GenStatus::importing, 1},
        {std::chrono::seconds(3600), 0, GenStatus::running, 0.12},
    };
    for (const auto& c : cases) {
        Generation x = g.copyWith({.status = c.status, .progress = c.progress});
        EXPECT_NEAR(genShownProgress(x, start + c.after), c.shown, 1e-9) << c.after.count();
    }
    struct StageCase { std::optional<std::string> step; int stage; };
    // A missing step counts as the first stage, and an unknown step name lands on stage 2 instead
    // of failing.
    const StageCase stages[] = {{std::nullopt, 0}, {"plan", 0}, {"voice", 1}, {"music", 2},
                                {"download", 3},   {"layout", 3}, {"whatever", 2}};
    for (const auto& c : stages) EXPECT_EQ(genStage(c.step), c.stage) << c.step.value_or("-");

    const QSizeF box(54, 22);
    const QRectF bar0 = aiThinkingBar(0, 0, box);
    EXPECT_NEAR(bar0.height(), 0.625 * 22, 1e-9);
    EXPECT_NEAR(bar0.center().y(), 11, 1e-9);
    // Seven bars and six gaps of equal width share the box, 13 units in all, so bar 6 starts after
    // 12 of them.
    EXPECT_NEAR(aiThinkingBar(6, 0, box).left(), 12 * 54.0 / 13, 1e-9);
    for (double t : {0.0, 0.3, 0.77})
        for (int i = 0; i < 7; ++i) {
            // Heights swing between a quarter of the box and its full height, 5.5 to 22 here. Bar
            // 0 starts at the midpoint, 0.625. The small margin absorbs floating-point error at
            // the limits.
            const double h = aiThinkingBar(i, t, box).height();
            EXPECT_GE(h, 22 * 0.25 - 1e-9);
            EXPECT_LE(h, 22 + 1e-9);
        }
    EXPECT_EQ(aiThinkingColor(0), QColor::fromRgba(0xFF8B5CF6));
    EXPECT_EQ(aiThinkingColor(6), QColor::fromRgba(0xFFFFD60A));
}
