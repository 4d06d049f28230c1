// Outside model providers whose keys the user may bring for the AI command, the state of the
// stored keys, and the outcome of a key test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

enum class LlmProvider { tessaro, anthropic, openai };

inline constexpr LlmProvider kLlmProviders[] = {LlmProvider::tessaro, LlmProvider::anthropic, LlmProvider::openai};

std::string_view llmProviderId(LlmProvider p);
std::string_view llmProviderLabel(LlmProvider p);
// Any other text gives tessaro.
LlmProvider llmProviderById(std::string_view id);
// Only the outside providers take a key of their own.
inline bool takesOwnKey(LlmProvider p) { return p != LlmProvider::tessaro; }

// "tessaro.llm." + provider id: the secure-store entry of a provider's key.
std::string byokStorageKey(LlmProvider p);

// Which providers have a key stored.
struct ByokState {
    bool anthropic = false;
    bool openai = false;

    bool has(LlmProvider p) const;
    // A copy with that provider's flag changed (no change for tessaro).
    ByokState with(LlmProvider p, bool flag) const;
    bool operator==(const ByokState&) const = default;
};

enum class KeyTestStatus { ok, refused, error, offline };

struct KeyTestResult {
    KeyTestStatus status = KeyTestStatus::error;
    std::optional<std::string> label{};  // the first model the provider listed
    std::optional<int> code{};           // the HTTP status of the test request
    bool operator==(const KeyTestResult&) const = default;
};

// "1,50 €": two decimals, a decimal comma, a blank and the euro sign.
std::string formatCostEur(double amount);

}  // namespace tessaro
