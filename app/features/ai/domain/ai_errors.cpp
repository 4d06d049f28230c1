/*
 * Picks the message for a failed generation by testing an open failure first, then a failed job,
 * then falling back to the general service text.
 */
#include "features/ai/domain/ai_errors.h"

#include "features/account/data/server_project_import.h"
#include "features/ai/domain/generation.h"
#include "l10n/l10n.h"

namespace tessaro {

QString genErrorText(const L10n& l10n, const Generation& g) {
    if (g.status == GenStatus::openFailed || aiErrorIs<ProjectOpenError>(g.error)) return l10n.genErrOpen();
    bool jobFailed = false;
    try {
        // Rethrowing exposes the stored type; anything but an ApiError leaves jobFailed false.
        if (g.error) std::rethrow_exception(g.error);
    } catch (const ApiError& e) {
        jobFailed = e.code() == "job_failed";
    } catch (...) {
    }
    if (jobFailed) return l10n.genErrJobFailed();
    if (!g.error) return l10n.genErrJobFailed();
    return v2ErrorText(l10n, g.error);
}

}  // namespace tessaro
