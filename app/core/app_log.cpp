/*
 * Appends timestamped entries to one log file, echoes them to stderr, and feeds Qt errors and
 * uncaught exceptions into the same place. AppLog::write prints and appends under the mutex of a
 * single LogState; init sets the file and installs the hooks, and shutdown undoes both, so outside
 * that span entries reach the console only. The hooks build their text first and then call write,
 * before handing over to the handlers that were there earlier. logSafeText stands apart: it turns
 * foreign text into one bounded line with credentials replaced, and leaves the writing to its
 * caller.
 */
#include "core/app_log.h"

#include <QString>
#include <QtGlobal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <execinfo.h>
#include <fstream>
#include <mutex>
#include <system_error>

#include "model/read_notes.h"
#include "toolkit/base/date_time.h"

namespace tessaro {

namespace {

struct LogState {
    // Guards the file path and the hooked flag, and keeps entries from different threads from
    // mixing. It is not recursive, so code that runs while holding it must not log.
    std::mutex mutex;
    std::optional<std::filesystem::path> file;
    bool hooked = false;
    QtMessageHandler previousHandler = nullptr;
    std::terminate_handler previousTerminate = nullptr;
};

LogState& state() {
    static LogState* s = new LogState;  // outlives static destruction: logging may happen at exit
    return *s;
}

// The log holds the user's paths and project names: readable by its owner only, also
// when an older version created it open to everyone.
std::FILE* openLogFile(const std::filesystem::path& file, bool truncate) {
    // The mode counts only when this call creates the file, hence the separate fchmod for one that
    // exists. O_APPEND puts each write at the current end of the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0600);
    if (fd < 0) return nullptr;
    ::fchmod(fd, 0600);
    std::FILE* f = ::fdopen(fd, truncate ? "wb" : "ab");
    // fdopen takes over the descriptor only when it succeeds; after a failure it has to be closed
    // here.
    if (!f) ::close(fd);
    return f;
}

std::string currentStack() {
    void* frames[48];
    const int n = backtrace(frames, 48);
    char** symbols = backtrace_symbols(frames, n);
    std::string out;
    // Frame 0 is this function itself and is skipped. When the symbol table could not be
    // allocated, the loop does not run and the result is empty.
    for (int i = 1; symbols && i < n; ++i) {
        if (!out.empty()) out += '\n';
        out += symbols[i];
    }
    // backtrace_symbols returns one allocated block that also holds the strings, so a single free
    // releases them all; freeing null does nothing.
    std::free(symbols);
    return out;
}

// How the toolkit words its reports of work that failed (a handler or task that threw, a call
// never answered); the channel layer and the scheduler report these as warnings.
bool isToolkitReport(const QString& message) {
    static const char* const prefixes[] = {"tk::", "channel ", "event channel ", "method ", "UI task failed"};
    for (const char* p : prefixes) {
        // Case-sensitive and only at the start: "channel x failed" matches, "the channel x failed"
        // does not.
        if (message.startsWith(QLatin1String(p))) return true;
    }
    return false;
}

// The engine's own reports (which encoder an export used, and why) are part of the
// program's record, not errors: one plain line each.
bool isEngineReport(QtMsgType type, const QMessageLogContext& context) {
    // A critical or fatal message of these categories is not taken here and becomes a "Qt error: "
    // entry instead. The category may be null, so it is tested before a string_view is made of it.
    return (type == QtInfoMsg || type == QtWarningMsg) && context.category &&
           std::string_view(context.category).starts_with("kalvio.");
}

// Writes the selected messages to the log, then passes each message on, logged or not. Logging
// comes first because a handler may end the program on a fatal message.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool toolkitReport = type == QtWarningMsg && isToolkitReport(message);
    if (isEngineReport(type, context)) {
        AppLog::write(message.toStdString());
    } else if (type == QtCriticalMsg || type == QtFatalMsg || toolkitReport) {
        std::string where;
        // Qt leaves file and function null when the context was not recorded. With both, the text
        // is like "a.cpp:12 run"; with neither, the current stack takes its place.
        if (context.file) where = std::string(context.file) + ":" + std::to_string(context.line);
        if (context.function) where += (where.empty() ? "" : " ") + std::string(context.function);
        AppLog::write("Qt error: " + message.toStdString() + "\n" + (where.empty() ? currentStack() : where));
    }
    if (QtMessageHandler previous = state().previousHandler) {
        previous(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
    }
}

void onTerminate() {
    // There is no current exception when terminate was called for another reason; nothing is
    // logged then.
    if (std::exception_ptr error = std::current_exception()) {
        AppLog::write("Uncaught: " + AppLog::describe(error) + "\n" + currentStack());
    }
    if (auto previous = state().previousTerminate) previous();
    // A terminate handler must not return, so this covers both a missing previous handler and one
    // that comes back.
    std::abort();
}

// What the document's readers set aside goes to this log, from the moment the library loads.
[[maybe_unused]] const bool kReadNotesLogged = (setReadNoteSink(&AppLog::write), true);

}  // namespace

// An exception_ptr cannot be inspected directly, so it is thrown again and caught by type.
// Something like a thrown int has no text and gives "unknown error".
std::string AppLog::describe(std::exception_ptr error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void AppLog::init(const std::filesystem::path& supportDir) {
    auto& s = state();
    const auto file = supportDir / "app.log";
    std::error_code ec;
    std::filesystem::create_directories(supportDir, ec);
    const auto size = std::filesystem::file_size(file, ec);
    // An error here usually means that no log exists yet; the first write creates it. For an
    // existing log, opening it also tightens its permissions, even when nothing is emptied.
    if (!ec) {
        // The comparison is strict: a log of exactly 524288 bytes is kept, one of 524289 is
        // emptied.
        if (std::FILE* f = openLogFile(file, size > kMaxBytesAtStart)) std::fclose(f);
    }
    {
        std::lock_guard lock(s.mutex);
        s.file = file;
        // A second init may change the file but must not hook again: onQtMessage would be stored
        // as its own previous handler and call itself without end.
        if (s.hooked) return;
        s.hooked = true;
    }
    s.previousHandler = qInstallMessageHandler(onQtMessage);
    s.previousTerminate = std::set_terminate(onTerminate);
}

// The console gets the bare message, the file also the time. A message with line feeds takes
// several lines in the file, and only the first carries the time. Opening and closing the file for
// each entry leaves nothing in a buffer that a crash could lose.
void AppLog::write(std::string_view message) {
    const std::string line = tk::DateTime::now().toIso8601String() + " " + std::string(message) + "\n";
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    if (!s.file) return;
    if (std::FILE* f = openLogFile(*s.file, false)) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

std::optional<std::filesystem::path> AppLog::path() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.file;
}

// With an empty stack, as when unawaited calls this, the entry is a single line.
void AppLog::reportUncaught(std::exception_ptr error, std::string_view stack) {
    std::string entry = "Uncaught: " + describe(error);
    if (!stack.empty()) entry += "\n" + std::string(stack);
    write(entry);
}

void AppLog::shutdown() {
    auto& s = state();
    bool hooked;
    {
        std::lock_guard lock(s.mutex);
        s.file.reset();
        // Taking the flag and clearing it in one step under the lock makes a repeated shutdown, or
        // one without init, leave the handlers alone. A later init can hook again.
        hooked = std::exchange(s.hooked, false);
    }
    if (!hooked) return;
    qInstallMessageHandler(s.previousHandler);
    std::set_terminate(s.previousTerminate);
    s.previousHandler = nullptr;
    s.previousTerminate = nullptr;
}

void unawaited(QCoro::Task<> task) {
    // The lambda captures nothing and takes the task as a parameter: parameters are moved into the
    // coroutine's frame, while captures would die with the lambda object at the end of this
    // statement.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            AppLog::reportUncaught(std::current_exception());
        }
    }(std::move(task));
}

namespace {

// ASCII only, so a letter such as "é" ends a run. Since "/" and "." count, a long path without
// spaces is a run too.
bool logTokenChar(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
}

// A run of 31 characters is kept, one of 32 is replaced.
constexpr std::size_t kLogTokenRun = 32;

}  // namespace

// The order matters: known secrets are replaced before the text is cut, so that one lying across
// the cut is still matched whole, and control characters are escaped last.
std::string logSafeText(std::string_view text, const std::vector<std::string>& secrets, std::size_t maxChars) {
    // Only as much as can be shown is looked at (a token cut at the end is still a run).
    std::string raw(text);
    for (const std::string& secret : secrets) {
        // Very short secrets would match inside ordinary words, and an empty one would match at
        // every position and never let the loop end.
        if (secret.size() < 4) continue;
        for (std::size_t at = raw.find(secret); at != std::string::npos; at = raw.find(secret, at)) {
            raw.replace(at, secret.size(), "[redacted]");
        }
    }
    // UTF-8 takes at most 4 bytes per character, so the default of 300 gives (300 + 32) * 4 + 64 =
    // 1392 bytes. The cut may split a character; decoding then yields a replacement character
    // there.
    const std::size_t window = std::min<std::size_t>(raw.size(), (maxChars + kLogTokenRun) * 4 + 64);
    const bool cutAtWindow = window < raw.size();
    raw.resize(window);
    const QString q = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    std::u32string points;
    for (uint cp : q.toUcs4()) points.push_back(static_cast<char32_t>(cp));

    std::u32string cleaned;
    const std::u32string bearer = U"bearer ";
    for (std::size_t i = 0; i < points.size();) {
        bool isBearer = i + bearer.size() <= points.size();
        for (std::size_t k = 0; isBearer && k < bearer.size(); ++k) {
            char32_t c = points[i + k];
            if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
            isBearer = c == bearer[k];
        }
        // The word itself is kept and what follows goes, however short: "Bearer abc" becomes
        // "Bearer [redacted]". A space, a quote or a control character ends the credential.
        if (isBearer) {
            cleaned.append(points, i, bearer.size());
            i += bearer.size();
            std::size_t j = i;
            while (j < points.size() && points[j] != ' ' && points[j] >= 0x20 && points[j] != '"' && points[j] != '\'') ++j;
            if (j > i) cleaned += U"[redacted]";
            i = j;
            continue;
        }
        if (logTokenChar(points[i])) {
            std::size_t j = i;
            while (j < points.size() && logTokenChar(points[j])) ++j;
            // The run is judged and consumed as a whole. A "[redacted]" put in earlier survives,
            // because its brackets are not token characters and the 8 letters between them are a
            // short run.
            if (j - i >= kLogTokenRun) {
                cleaned += U"[redacted]";
            } else {
                cleaned.append(points, i, j - i);
            }
            i = j;
            continue;
        }
        cleaned.push_back(points[i++]);
    }

    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        // Tested only while characters remain, so a text of exactly maxChars gets no ellipsis
        // here. An escape counts as one character, so the result can be longer than maxChars.
        if (shown >= maxChars) {
            out += "…";
            return out;
        }
        const char32_t cp = cleaned[i];
        ++shown;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) {
            char buf[16];
            if (cp == '\n') std::snprintf(buf, sizeof buf, "\\n");
            else if (cp == '\r') std::snprintf(buf, sizeof buf, "\\r");
            else if (cp == '\t') std::snprintf(buf, sizeof buf, "\\t");
            else std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out += QString::fromUcs4(&cp, 1).toStdString();
        }
    }
    // Reached when replacements shortened the text so much that all of the window fitted, although
    // input beyond it was dropped.
    if (cutAtWindow) out += "…";
    return out;
}

}  // namespace tessaro
