/*
 * Gives each model provider its id, label and secure-store entry, and finds a provider by its id.
 * The id ties these together: llmProviderById compares it and byokStorageKey is built from it, so
 * a changed id no longer finds a key stored under the old one.
 */
#include "features/account/domain/llm_provider.h"

#include "core/secure/secure_box.h"

#include <QString>

namespace tessaro {

std::string_view llmProviderId(LlmProvider p) {
    switch (p) {
        case LlmProvider::anthropic: return "anthropic";
        case LlmProvider::openai: return "openai";
        // Leaves the switch for the return below, which also catches a value outside the enum.
        case LlmProvider::tessaro: break;
    }
    return "tessaro";
}

std::string_view llmProviderLabel(LlmProvider p) {
    switch (p) {
        case LlmProvider::anthropic: return "Anthropic";
        case LlmProvider::openai: return "OpenAI";
        case LlmProvider::tessaro: break;
    }
    return "Tessaro";
}

LlmProvider llmProviderById(std::string_view id) {
    for (LlmProvider p : kLlmProviders) {
        if (llmProviderId(p) == id) return p;
    }
    return LlmProvider::tessaro;
}

std::string byokStorageKey(LlmProvider p) { return std::string(secureKeys::llmPrefix) + std::string(llmProviderId(p)); }

bool ByokState::has(LlmProvider p) const {
    switch (p) {
        case LlmProvider::anthropic: return anthropic;
        case LlmProvider::openai: return openai;
        case LlmProvider::tessaro: break;
    }
    return false;
}

ByokState ByokState::with(LlmProvider p, bool flag) const {
    ByokState s = *this;
    if (p == LlmProvider::anthropic) s.anthropic = flag;
    if (p == LlmProvider::openai) s.openai = flag;
    return s;
}

// QString::number writes a decimal point in any system language, so the replacement is reliable:
// 1.5 gives "1.50", then "1,50 €".
std::string formatCostEur(double amount) {
    return (QString::number(amount, 'f', 2).replace('.', ',') + QStringLiteral(" \u20AC")).toStdString();
}

}  // namespace tessaro
