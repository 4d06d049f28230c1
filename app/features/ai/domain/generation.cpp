/*
 * Turns a generation job into JSON and back, and derives changed copies of it. Reading is
 * forgiving: only a value that is no object or has no job text stops it, and other unreadable
 * fields take defaults. Status names go through one table in both directions. The error is written
 * as a small object, from which fromJson builds a new ApiError.
 */
#include "features/ai/domain/generation.h"

#include "features/account/domain/api_error.h"

#include <algorithm>
#include <array>

namespace tessaro {

namespace {

constexpr std::array<json::EnumName<GenStatus>, 6> kGenStatusNames{{
    {"queued", GenStatus::queued},
    {"running", GenStatus::running},
    {"importing", GenStatus::importing},
    {"done", GenStatus::done},
    {"failed", GenStatus::failed},
    {"openFailed", GenStatus::openFailed},
}};

}  // namespace

std::string_view genStatusName(GenStatus s) {
    for (const auto& n : kGenStatusNames) {
        if (n.value == s) return n.name;
    }
    // Reached only for a value outside the table; fromJson falls back to the same state for an
    // unknown name.
    return "running";
}

std::optional<GenStatus> genStatusByName(std::string_view name) {
    return json::enumFromName<GenStatus>(name, kGenStatusNames);
}

std::string Generation::format() const { return json::tolerantString(body, "format", "9:16"); }

Generation Generation::copyWith(const GenerationPatch& p) const {
    Generation g = *this;
    if (p.status) g.status = *p.status;
    if (p.progress) g.progress = *p.progress;
    // An unset optional keeps the old value, so a patch can replace the step and the project id
    // but cannot empty them.
    if (p.step) g.step = p.step;
    if (p.projectId) g.projectId = p.projectId;
    if (p.error) g.error = p.error;
    // Runs after the error assignment, so clearError wins when a patch carries both.
    if (p.clearError) g.error = nullptr;
    if (p.seen) g.seen = *p.seen;
    return g;
}

Json Generation::toJson() const {
    Json o = Json::object();
    o["job"] = job;
    o["prompt"] = prompt;
    o["body"] = body.is_object() ? body : Json::object();
    o["at"] = at.toLocal().toIso8601String();
    o["status"] = genStatusName(status);
    o["progress"] = json::number(progress);
    if (step) o["step"] = *step;
    if (projectId) o["project"] = *projectId;
    o["seen"] = seen;
    if (error) {
        try {
            // An exception_ptr can only be inspected by rethrowing it. Any other exception type is
            // swallowed here and the record is written without "err".
            std::rethrow_exception(error);
        } catch (const ApiError& e) {
            Json err = {{"s", e.status()}, {"c", e.code()}};
            err["m"] = e.message() ? Json(*e.message()) : Json(nullptr);
            o["err"] = std::move(err);
        } catch (...) {
        }
    }
    return o;
}

Generation Generation::fromJson(const Json& obj, const tk::DateTime& now) {
    json::requireObject(obj, "generation");
    Generation g;
    g.job = json::requireString(obj, "job");
    g.prompt = json::tolerantString(obj, "prompt");
    if (const Json* b = json::tolerantObject(obj, "body")) g.body = *b;
    // Stays as the start time when "at" is missing or does not parse.
    g.at = now;
    if (auto at = json::tolerantOptString(obj, "at")) {
        if (auto parsed = tk::DateTime::tryParse(*at)) g.at = *parsed;
    }
    g.status = genStatusByName(json::tolerantString(obj, "status")).value_or(GenStatus::running);
    g.progress = json::tolerantNumber(obj, "progress", 0);
    g.step = json::tolerantOptString(obj, "step");
    g.projectId = json::tolerantOptString(obj, "project");
    g.seen = json::isTrue(obj, "seen");
    if (const Json* err = json::tolerantObject(obj, "err")) {
        const Json* s = json::find(*err, "s");
        // Clamped while still a double, because casting a value outside the range of int is
        // undefined: 1e12 becomes 1000000000. A missing or non-number status becomes 0.
        const int status = s && json::isNumber(*s) ? static_cast<int>(std::clamp(s->get<double>(), -1e9, 1e9)) : 0;
        g.error = std::make_exception_ptr(
            ApiError(status, json::tolerantString(*err, "c", "server"), json::tolerantOptString(*err, "m")));
    }
    return g;
}

}  // namespace tessaro
