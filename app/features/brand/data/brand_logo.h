// A brand kit from a logo file on disk.
#pragma once

#include "model/brand_spec.h"

#include <QCoro/QCoroTask>

#include <string>

namespace tessaro {

// Decodes the file's first frame 256 pixels wide (height in proportion; HEIC
// through libheif) into straight RGBA off the UI thread, then guesses the kit.
// An unreadable file fails with std::runtime_error.
QCoro::Task<BrandSpec> brandFromLogoFile(std::string path);

}  // namespace tessaro
