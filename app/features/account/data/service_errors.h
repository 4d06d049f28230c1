// How a failure of the web service becomes one short user text: the kind of failure, the
// table of server codes, when the server's own message may be shown and the technical detail
// line. The AI features and the export's cloud copy share it. All pure.
#pragma once

#include "features/account/domain/api_error.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessaro {

class L10n;

enum class V2Error { offline, timeout, signedOut, notAvailable, noTalkingPerson, busy, invalid, server };

// The open project could not be sent to the server before an AI action. One constant failure.
class ProjectSyncError : public std::runtime_error {
public:
    static const ProjectSyncError& instance();
    static std::exception_ptr pointer();

private:
    ProjectSyncError() : std::runtime_error("ProjectSyncError") {}
};

// Whether `error` holds an E (or one derived from it); no error is none.
template <class E>
bool aiErrorIs(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

V2Error v2ErrorKind(const std::exception_ptr& error);
// The text of a known server code, or nothing.
std::optional<QString> v2CodeText(const L10n& l10n, const ApiError& error);
// Whether the server's message may be shown as it is.
bool isServerText(const ApiError& error);
// Reads like a validation message or a technical dump.
bool looksTechnical(const QString& text);
QString v2ErrorText(const L10n& l10n, const std::exception_ptr& error);
// v2ErrorText in the interface's language.
QString v2ErrorMessage(const std::exception_ptr& error);
// "422 · invalid · The name is bad · name: too short"; nothing for the two project failures.
std::optional<std::string> v2ErrorDetails(const std::exception_ptr& error);

// A text from outside fit for one log line: control characters escaped, at most 500
// characters (UTF-16 code units, never half a pair).
std::string logSafe(std::string_view text, int limit = 500);

}  // namespace tessaro
