/*
 * Formats numbers and units for display in a catalog's language. Decimals go through fmtDecimal,
 * which takes its separator from numberLocale, and the unit wording comes from the catalog, except
 * in fmtSeconds, which adds a fixed suffix.
 */
#include "l10n/l10n_format.h"

#include <cmath>

namespace tessaro {

QLocale numberLocale(const L10n& l10n) {
    QLocale locale(l10n.localeName);
    // Without this the locale could group thousands, and 12000 might come out as 12,000.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString fmtDecimal(double v, int decimals, const L10n& l10n) {
    // -0.04 with one decimal is "0.0", not "-0.0".
    const double scale = std::pow(10.0, decimals);
    if (std::round(v * scale) == 0) v = 0;
    return numberLocale(l10n).toString(v, 'f', decimals);
}

// Rounds first, then drops a digit as long as that leaves the value unchanged: with three decimals
// allowed, 29.97 keeps two and 30 keeps none.
QString fmtShortDecimal(double v, int decimals, const L10n& l10n) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(v * scale) / scale;
    int shown = decimals;
    while (shown > 0) {
        const double s = std::pow(10.0, shown - 1);
        if (std::round(rounded * s) / s != rounded) break;
        --shown;
    }
    return fmtDecimal(rounded, shown, l10n);
}

QString fmtMb(double mb, int decimals, const L10n& l10n) { return l10n.deskMb(fmtDecimal(mb, decimals, l10n)); }

QString fmtGb(double gb, int decimals, const L10n& l10n) { return l10n.deskGb(fmtDecimal(gb, decimals, l10n)); }

QString fmtFps(double fps, const L10n& l10n) { return l10n.unitFps(fmtShortDecimal(fps, 3, l10n)); }

QString fmtMbps(double mbps, int decimals, const L10n& l10n) {
    return l10n.unitMbps(fmtDecimal(mbps, decimals, l10n));
}

// The step up happens at 1000 but divides by 1024, so 1000 bytes reads 1.0 in the next unit
// instead of showing four digits. A decimal is shown only below 100, and never for plain bytes.
QString fmtBytes(std::int64_t bytes, const L10n& l10n) {
    double value = double(bytes);
    int step = 0;
    while (value >= 1000 && step < 4) {
        value /= 1024;
        ++step;
    }
    const QString number = (step == 0 || value >= 100) ? QString::number(std::llround(value))
                                                       : fmtDecimal(value, 1, l10n);
    switch (step) {
        case 0: return l10n.deskBytes(number);
        case 1: return l10n.deskKb(number);
        case 2: return l10n.deskMb(number);
        case 3: return l10n.deskGb(number);
        default: return l10n.deskTb(number);
    }
}

QString fmtSeconds(double seconds, int decimals, const L10n& l10n) {
    return fmtDecimal(seconds, decimals, l10n) + QStringLiteral(" s");
}

}  // namespace tessaro
