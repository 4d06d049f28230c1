// The user's own model keys in use: which providers have one (ByokController), which provider
// the user chose ("ai.provider"), which one is in effect, and the value of the header
// "X-Tessaro-Llm-Key" that carries the key with the AI command.
#pragma once

#include "features/account/data/byok_store.h"
#include "features/account/domain/llm_provider.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace tessaro {

// Nothing until the stored keys have been read once.
class ByokController : public tk::Notifier<std::optional<ByokState>> {
public:
    explicit ByokController(std::shared_ptr<ByokStore> store);
    ~ByokController() override;

    // The stored key, trimmed; nothing for tessaro, an absent or blank key, or a read failure.
    QCoro::Task<std::optional<std::string>> key(LlmProvider p);
    // Stores the trimmed key; a blank key removes it. A store failure reaches the caller and
    // leaves the state as it was.
    QCoro::Task<> setKey(LlmProvider p, std::string key);
    QCoro::Task<> removeKey(LlmProvider p);

private:
    QCoro::Task<> load(std::shared_ptr<bool> alive);

    std::shared_ptr<ByokStore> store_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const tk::NotifierProvider<ByokController> byokProvider;

// LlmProvider of the preference "ai.provider".
extern const tk::Provider<LlmProvider> wantedLlmProvider;
// The wanted provider when its key is known to be stored, else tessaro.
extern const tk::Provider<LlmProvider> effectiveLlmProvider;

// "<provider id> <key>" for the provider in effect, or nothing.
QCoro::Task<std::optional<std::string>> llmKeyHeader(tk::ProviderContainer& container);

}  // namespace tessaro
