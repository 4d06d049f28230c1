#pragma once

#include <span>

namespace tessaro::settings_strings_data {

// A row of the settings string table; texts in the order fr, en, nl, es, it.
struct Row {
  const char* key;
  const char* texts[5];
};

// Both sorted by key.
extern const std::span<const Row> kMain;
extern const std::span<const Row> kActions;

}  // namespace tessaro::settings_strings_data
