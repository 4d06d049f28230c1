#pragma once
// Tests of the real Secret Service run in a private D-Bus session with their own unlocked
// gnome-keyring, so they never touch the user's keyring: the test program runs itself again
// inside `dbus-run-session`, limited to the tests that need it.

#include <QString>

namespace tessaro::test {

// True in the copy of the test program that runs inside the private session.
bool inKeyringSession(const char* childFlag);

// Runs this test program again inside a private session with `childFlag` set and only the tests
// matching `gtestFilter`, and expects exactly one of them to pass. Skips the calling test when
// dbus-run-session or gnome-keyring-daemon is missing. Returns the child's console output
// (empty when skipped or timed out).
QString runInKeyringSession(const char* childFlag, const QString& gtestFilter);

}  // namespace tessaro::test
