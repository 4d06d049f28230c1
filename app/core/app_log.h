// The application log: "app.log" in the application-support folder, one line per
// entry ("2025-03-07T14:05:09.123 message"), each echoed to the console. Messages
// start with a lower-case area prefix ("open file: ", "qa snap ").
#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_dirs.h"

namespace tessaro {

class AppLog {
public:
    // A log at least this long is emptied at start; it is never trimmed otherwise.
    static constexpr std::uintmax_t kMaxBytesAtStart = 524288;

    // Starts writing to <supportDir>/app.log (emptied first when larger than the limit)
    // and installs the error hooks: Qt's critical and fatal messages (and the toolkit's
    // reports of failed work) become "Qt error: " entries before reaching the handler that
    // was installed before; an exception that would end the program is written as an
    // "Uncaught: " entry first.
    static void init(const std::filesystem::path& supportDir = AppDirs::support());

    // Console always; the file once init has run. Synchronous: the line is on disk when
    // this returns. A failing append is ignored.
    static void write(std::string_view message);

    // The log file, or nothing before init.
    static std::optional<std::filesystem::path> path();

    // Writes "Uncaught: <error>" + line feed + the stack (when known) and carries on.
    static void reportUncaught(std::exception_ptr error, std::string_view stack = {});

    // Stops writing to the file and removes the hooks (the process keeps logging to the console).
    static void shutdown();

    // The text of an exception for log lines.
    static std::string describe(std::exception_ptr error);
};

// Text from outside (a server's message, an error that quotes one) made fit for one log line:
// line breaks and other control characters escaped ("\n", "\u001B"), anything that looks like
// a credential ("Bearer …", a long run of token characters, and each of `secrets`) replaced by
// "[redacted]", and cut to `maxChars` characters with "…" after it.
inline constexpr std::size_t kLogTextChars = 300;
std::string logSafeText(std::string_view text, const std::vector<std::string>& secrets = {},
                        std::size_t maxChars = kLogTextChars);

// Lets a task run on by itself; when it fails, the failure is logged as uncaught instead
// of vanishing with the dropped task.
void unawaited(QCoro::Task<> task);

template <typename T>
void unawaited(QCoro::Task<T> task) {
    unawaited([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)));
}

}  // namespace tessaro
