/*
 * Formats values for display in the settings sections and answers small questions about scale
 * presets, provider costs and agent settings. The functions keep no state of their own; some take
 * their wording from the localisation tables. Interface scales are stored as factors in which 0.85
 * is shown as 100 %, so labels and preset tests divide by 0.85 first.
 */
#include "features/settings/application/settings_texts.h"

#include <cmath>

#include "l10n/settings_strings.h"
#include "l10n/l10n_format.h"

namespace tessaro {

QString sizeText(std::int64_t bytes) {
    const L10n& l = L10n::of();
    // Units are powers of 1024, and the unit is chosen before rounding: 1048575 bytes still shows
    // as 1024 in the smaller unit, while 1572864 shows as 1.5 in the next.
    if (bytes < 1048576) return l.deskKb(QString::number(std::llround(bytes / 1024.0)));
    if (bytes >= 1073741824) return fmtGb(bytes / 1073741824.0, 2);
    return fmtMb(bytes / 1048576.0, 1);
}

QString memoryText(std::int64_t memoryMB) {
    const double go = memoryMB / 1024.0;
    return fmtGb(go, memoryMB < 10240 ? 1 : 0);
}

QString aboutDate(const QDateTime& local, const QString& language) {
    const QDate d = local.date();
    const QTime t = local.time();
    auto two = [](int n) { return QString::number(n).rightJustified(2, '0'); };
    const QString time = two(t.hour()) + ":" + two(t.minute());
    // The prefix test also takes regional tags such as "en-US".
    if (language.startsWith("en"))
        return QString::number(d.year()) + "-" + two(d.month()) + "-" + two(d.day()) + " " + time;
    return two(d.day()) + "/" + two(d.month()) + "/" + QString::number(d.year()) + " " + time;
}

QString uiScaleLabel(double factor) { return QString::number(std::lround(factor / 0.85 * 100)) + " %"; }

// The tolerance of 0.03 is below the 0.05 step of snapUiScale, so a snapped factor shown as 105 %
// does not select the 100 % preset.
bool uiScalePresetSelected(double factor, double preset) { return std::abs(factor / 0.85 - preset) < 0.03; }

QString uiScalePresetLabel(double preset) { return QString::number(std::lround(preset * 100)) + " %"; }

// For example 1.13 × 20 is 22.6, rounds to 23 and gives 1.15.
double snapTextScale(double value) { return std::round(value * 20) / 20; }

QString settingsPercent(double fraction) { return QString::number(std::lround(fraction * 100)) + " %"; }

QString autosaveLabel(int seconds, const QString& offText) {
    return seconds == 0 ? offText : QString::number(seconds) + " s";
}

std::optional<double> byokRequestCost(LlmProvider p) {
    double in = 0, out = 0;
    switch (p) {
        case LlmProvider::anthropic: in = 4.0, out = 20.0; break;
        case LlmProvider::openai: in = 1.25, out = 10.0; break;
        case LlmProvider::tessaro: return std::nullopt;
    }
    // Prices are per million tokens: 4.0 in and 20.0 out give (24000 + 30000) / 1e6 = 0.054.
    return (in * 6000 + out * 1500) / 1e6;
}

bool agentsAllowed(const Json& settings) {
    if (!settings.is_object()) return true;
    const auto it = settings.find("enabled");
    // A missing or non-boolean "enabled" counts as allowed.
    return it == settings.end() || !it->is_boolean() || it->get<bool>();
}

bool agentsSuspended(const Json& settings) {
    if (!settings.is_object()) return false;
    const auto it = settings.find("suspended_until");
    // Any value but null counts; it is neither parsed nor compared with the clock.
    return it != settings.end() && !it->is_null();
}

std::optional<QString> agentConnectorAddress(const std::string& authBase) {
    if (authBase.empty()) return std::nullopt;
    return QString::fromStdString(authBase) + "/mcp";
}

QString byokFootText(LlmProvider p) {
    const auto cost = byokRequestCost(p);
    if (!cost) return st("ai.provider.tessaro.foot");
    // The label is passed with its length, so it need not end in a zero byte.
    return st("ai.provider.byok.foot", {{"name", QString::fromUtf8(llmProviderLabel(p).data(), static_cast<int>(llmProviderLabel(p).size()))},
                                        {"cost", QString::fromStdString(formatCostEur(*cost))}});
}

}  // namespace tessaro
