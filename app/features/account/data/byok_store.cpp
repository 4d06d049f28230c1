/*
 * Keeps each provider's key as one entry of the secure box, under the name byokStorageKey gives.
 * Calls pass straight through: trimming and provider checks are left to the caller, and failures
 * of the box reach it unchanged. The box is borrowed and must outlive the store.
 */
#include "features/account/data/byok_store.h"

#include "core/secure/secure_box.h"

namespace tessaro {

QCoro::Task<std::optional<std::string>> SecureBoxByokStore::read(LlmProvider p) {
    QCoro::Task<std::optional<std::string>> reading = box_.read(byokStorageKey(p));
    co_return co_await std::move(reading);
}

QCoro::Task<> SecureBoxByokStore::write(LlmProvider p, std::string key) {
    QCoro::Task<> writing = box_.write(byokStorageKey(p), std::move(key));
    co_await std::move(writing);
}

QCoro::Task<> SecureBoxByokStore::remove(LlmProvider p) {
    QCoro::Task<> removing = box_.remove(byokStorageKey(p));
    co_await std::move(removing);
}

const tk::Provider<std::shared_ptr<ByokStore>> byokStoreProvider{
    [](tk::Ref&) -> std::shared_ptr<ByokStore> { return std::make_shared<SecureBoxByokStore>(SecureBox::shared()); }};

}  // namespace tessaro
