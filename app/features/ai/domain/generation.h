// A server generation job as the program follows it, from the request to the imported project.
#pragma once

#include "model/json.h"
#include "toolkit/base/date_time.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

enum class GenStatus { queued, running, importing, done, failed, openFailed };

std::string_view genStatusName(GenStatus s);
std::optional<GenStatus> genStatusByName(std::string_view name);

struct GenerationPatch {
    std::optional<GenStatus> status{};
    std::optional<double> progress{};
    std::optional<std::string> step{};
    std::optional<std::string> projectId{};
    std::exception_ptr error{};
    bool clearError = false;
    std::optional<bool> seen{};
};

struct Generation {
    std::string job;
    std::string prompt;
    Json body = Json::object();  // the exact request, kept for a retry; {} for adopted jobs
    tk::DateTime at;
    GenStatus status = GenStatus::queued;
    double progress = 0;
    std::optional<std::string> step{};
    std::optional<std::string> projectId{};
    std::exception_ptr error{};
    bool seen = false;

    // The body's "format", else "9:16".
    std::string format() const;
    // Job, prompt, body and start time never change.
    Generation copyWith(const GenerationPatch& p) const;
    // The error is kept only when it is an ApiError.
    Json toJson() const;
    // "job" must be a text; everything else falls back (FormatError otherwise).
    static Generation fromJson(const Json& obj, const tk::DateTime& now);
};

}  // namespace tessaro
