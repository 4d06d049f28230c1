/*
 * Checks where the sign-in gate sends a location and which texts the account catalogs give. The
 * redirect cases pass a location, a gate value that may be unknown and an open flag to one
 * function and compare the target, where nullopt means stay. The text cases pick a catalog by
 * language, then look up a string, a raw key or an error code, including the fallbacks for a
 * language, key or code that is not known.
 */
#include "features/account/application/auth_gate.h"
#include "features/account/application/auth_strings.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

TEST(AuthGate, Redirects) {
    struct Case {
        std::string location;
        std::optional<bool> gate;
        bool open;
        std::optional<std::string> to;
    };
    // With gate false the wanted location is percent-encoded whole into from, so
    // /settings?section=account keeps its query as %3Fsection%3Daccount. With gate true a /login
    // location moves on to its decoded from or next, and a target on another host or back at
    // /login becomes / instead.
    const std::vector<Case> cases = {
        {"/editor/prj_1", std::nullopt, false, std::nullopt},
        {"/editor/prj_1", false, false, "/login?from=%2Feditor%2Fprj_1"},
        {"/settings?section=account", false, false, "/login?from=%2Fsettings%3Fsection%3Daccount"},
        {"/", false, false, "/login"},
        {"/login", false, false, std::nullopt},
        {"/splash", false, false, std::nullopt},
        {"/editor/prj_1", false, true, std::nullopt},
        {"/login?from=%2Fsettings", true, false, "/settings"},
        {"/login?next=%2Fsettings", true, false, "/settings"},
        {"/login?from=%2F%2Fevil.example", true, false, "/"},
        {"/login?from=https%3A%2F%2Fevil.example", true, false, "/"},
        {"/login?from=%2Flogin%3Ffrom%3D%2F", true, false, "/"},
        {"/login", true, false, "/"},
        {"/editor/prj_1", true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(authRedirectFor(c.location, c.gate, c.open), c.to) << c.location;
    }
    // A default state has no gate value yet, which must stay distinct from false: nullopt causes
    // no redirect, false leads to /login.
    EXPECT_EQ(gateValueOf(AccountState{}), std::nullopt);
    EXPECT_EQ(gateValueOf(AccountState::signedOutReady()), false);
}

TEST(AuthStrings, LanguagesFallbacksAndCodes) {
    EXPECT_EQ(AS::of(QString("fr_CA")).passkeys(), "Clés d’accès");
    EXPECT_EQ(AS::of(std::nullopt).language(), "fr");
    EXPECT_EQ(AS::of(QString("de")).passkeySignIn(), "Sign in with a passkey");
    EXPECT_EQ(AS::of(QString("nl")).text("no.such.key"), "no.such.key");
    EXPECT_EQ(AS::of(QString("en")).error("already_registered"), "A Tessaro passkey already exists on this device.");
    EXPECT_EQ(AS::of(QString("en")).error("network"), std::nullopt);
    EXPECT_EQ(AS::of(QString("en")).error(std::nullopt), std::nullopt);
    for (const char* lang : {"en", "fr", "es", "it", "nl"}) {
        for (const char* banned : {"Face ID", "Touch ID", "iCloud"}) {
            EXPECT_FALSE(AS::of(QString(lang)).passkeysFoot().contains(banned)) << lang;
        }
    }
    // Held: each lookup makes a new catalog, so a reference to *lookupL10n(...) dangles.
    const auto catalog = lookupL10n("en");
    const L10n& en = *catalog;
    EXPECT_EQ(accountError(en, "network"), en.errGeneric());
    EXPECT_EQ(accountError(en, "something_new"), en.errGeneric());
    EXPECT_EQ(accountError(en, "email_taken"), en.errEmailTaken());
    EXPECT_EQ(accountError(en, "not_configured"), en.errNotAvailable());
    EXPECT_TRUE(accountError(en, std::nullopt).isEmpty());
}

}  // namespace
