// The text of a failed generation; every other AI failure reads as the web service's failure
// does (account/data/service_errors.h).
#pragma once

#include "features/account/data/service_errors.h"

#include <QString>

namespace tessaro {

class L10n;
struct Generation;

QString genErrorText(const L10n& l10n, const Generation& generation);

}  // namespace tessaro
