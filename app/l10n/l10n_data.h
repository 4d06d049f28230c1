#pragma once
// Raw form of the generated message catalog, for the catalog itself and for
// the checks that compare languages.

#include <span>

namespace tessaro::l10n_data {

// One text slot of the catalog: a plain message, or one template of a
// formatter (form is "" for a single template, else "zero", "one" or "other").
struct Entry {
  const char* key;
  const char* form;
  const char* signature;  // argument types, e.g. "int,text"; "" for plain messages
  int slot;
};

extern const int kSlotCount;
// Texts per language, in the order of kCatalogLanguages; templates write their
// arguments as {0}, {1}…
extern const char* const* const kTexts[5];
extern const std::span<const Entry> kEntries;

}  // namespace tessaro::l10n_data
