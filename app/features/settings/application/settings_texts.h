// Texts and small decisions of the settings sections, kept out of the widgets.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/json.h"
#include "features/account/domain/llm_provider.h"

namespace tessaro {

// "512 Ko", "1.5 Mo", "1.00 Go": the same unit words in every language.
QString sizeText(std::int64_t bytes);
// Device memory: one decimal below 10 Go, none from there ("3.0 Go", "16 Go").
QString memoryText(std::int64_t memoryMB);

// "2026-03-03 09:05" in English, "03/03/2026 09:05" in the other languages.
QString aboutDate(const QDateTime& local, const QString& language);

// The interface scale as shown: factor / 0.85 in whole percent, " %" after.
QString uiScaleLabel(double factor);
inline constexpr double kUiScalePresets[] = {0.85, 1.0, 1.15, 1.3};
bool uiScalePresetSelected(double factor, double preset);
// "115 %"
QString uiScalePresetLabel(double preset);
// The text-size slider stores the nearest 0.05.
double snapTextScale(double value);
// "30 %" style value labels of the percentage sliders.
QString settingsPercent(double fraction);

// "off" for 0, "<n> s" otherwise; `offText` is the localized "Off".
QString autosaveLabel(int seconds, const QString& offText);

// Estimated euros of one request with the provider's own key (6000 in, 1500 out tokens);
// none for the service's own provider.
std::optional<double> byokRequestCost(LlmProvider p);
// The AI group's foot: nothing to set up for the service's own provider, else the provider's
// name and the cost of one request.
QString byokFootText(LlmProvider p);

// The agent settings from the service: agents are allowed unless "enabled" is false, and
// suspended while "suspended_until" holds a value.
bool agentsAllowed(const Json& settings);
bool agentsSuspended(const Json& settings);

// The agent connector: the authorization service's address + "/mcp"; none when unconfigured.
std::optional<QString> agentConnectorAddress(const std::string& authBase);

}  // namespace tessaro
