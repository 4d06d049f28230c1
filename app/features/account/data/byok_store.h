// Where the user's own model keys are kept: the secure key store only, one entry per
// provider under "tessaro.llm.<provider id>". Never the preference store, never the log.
#pragma once

#include "features/account/domain/llm_provider.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace tessaro {

class SecureBox;

class ByokStore {
public:
    virtual ~ByokStore() = default;
    virtual QCoro::Task<std::optional<std::string>> read(LlmProvider p) = 0;
    virtual QCoro::Task<> write(LlmProvider p, std::string key) = 0;
    virtual QCoro::Task<> remove(LlmProvider p) = 0;
};

class SecureBoxByokStore final : public ByokStore {
public:
    explicit SecureBoxByokStore(SecureBox& box) : box_(box) {}
    QCoro::Task<std::optional<std::string>> read(LlmProvider p) override;
    QCoro::Task<> write(LlmProvider p, std::string key) override;
    QCoro::Task<> remove(LlmProvider p) override;

private:
    SecureBox& box_;
};

// Over the process's SecureBox.
extern const tk::Provider<std::shared_ptr<ByokStore>> byokStoreProvider;

}  // namespace tessaro
