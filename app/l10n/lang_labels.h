// Names and flags of the content languages ("fr", "fr-CA", "en", "nl", "es", "it"), each
// written in its own language.
#pragma once

#include <QString>

namespace tessaro {

// "fr" → "Français"; a language outside the five → the whole tag in upper case.
QString langShort(const QString& tag);
// "fr" → "Français (France)", "fr-CA" → "Français (Canada)", others as langShort.
QString langFull(const QString& tag);
// The lower-case country code of the language's flag ("en" → "gb", "fr-CA" → "ca").
QString langFlagCode(const QString& tag);

}  // namespace tessaro
