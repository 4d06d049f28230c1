#pragma once
// Numbers as the interface language writes them: the decimal mark of the language (a comma in
// Spanish, French, Italian and Dutch), no digit grouping, and the unit words of the message
// tables. English keeps the plain forms ("9.5", "1.00 GB", "30 fps").
//
//   label->setText(fmtDecimal(speed, 2) + "×");   // "1.25×", "1,25×"
//   size->setText(fmtMb(12.4, 1));               // "12.4 MB", "12,4 Mo"

#include <QLocale>
#include <QString>
#include <cstdint>

#include "l10n/l10n.h"

namespace tessaro {

// The locale of a catalog's language, without group separators.
QLocale numberLocale(const L10n& l10n = L10n::of());

// `v` with exactly `decimals` decimals; a value that rounds to zero is written without a sign.
QString fmtDecimal(double v, int decimals, const L10n& l10n = L10n::of());
// `v` with at most `decimals` decimals, trailing zeros dropped ("2", "2.5").
QString fmtShortDecimal(double v, int decimals, const L10n& l10n = L10n::of());

// Sizes and rates with the language's unit words.
QString fmtMb(double mb, int decimals, const L10n& l10n = L10n::of());
QString fmtGb(double gb, int decimals, const L10n& l10n = L10n::of());
QString fmtFps(double fps, const L10n& l10n = L10n::of());
QString fmtMbps(double mbps, int decimals, const L10n& l10n = L10n::of());
// A byte count in binary steps of 1024 with B, KB, MB, GB, TB: whole bytes and values of 100 or
// more without decimals, others with one ("512 B", "1.5 KB", "238 MB").
QString fmtBytes(std::int64_t bytes, const L10n& l10n = L10n::of());
// Seconds with a unit symbol that every language shares: "1.5 s", "1,5 s".
QString fmtSeconds(double seconds, int decimals, const L10n& l10n = L10n::of());

}  // namespace tessaro
