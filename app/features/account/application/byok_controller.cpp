/*
 * Tracks which providers have a stored key and derives from that, together with the preference,
 * the provider and the header value an AI command uses. What is published per provider is a yes or
 * no; the key text is read from the store again when the header is built. Changes go to the store
 * first and reach the state only after they succeed. Coroutines that publish hold their own copy
 * of alive_ and check it after waiting, since the controller may be gone by then.
 */
#include "features/account/application/byok_controller.h"

#include "core/app_log.h"
#include "core/prefs/prefs_controller.h"

#include <QString>

namespace tessaro {

namespace {

std::string byokTrimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

}  // namespace

ByokController::ByokController(std::shared_ptr<ByokStore> store)
    : tk::Notifier<std::optional<ByokState>>(std::nullopt), store_(std::move(store)) {
    unawaited(load(alive_));
}

ByokController::~ByokController() { *alive_ = false; }

QCoro::Task<> ByokController::load(std::shared_ptr<bool> alive) {
    ByokState loaded;
    for (LlmProvider p : {LlmProvider::anthropic, LlmProvider::openai}) {
        std::optional<std::string> stored;
        try {
            QCoro::Task<std::optional<std::string>> reading = store_->read(p);
            stored = co_await std::move(reading);
        } catch (...) {
            stored.reset();  // a store that cannot be read holds no key for us
        }
        // Has to come before the next turn of the loop, which would use store_ of a destroyed
        // controller.
        if (!*alive) co_return;
        // A blank stored key counts as none, the same rule that key() applies.
        loaded = loaded.with(p, stored && !byokTrimmed(*stored).empty());
    }
    // A key set or removed meanwhile already published the newer truth for its provider.
    if (!state()) setState(loaded);
}

QCoro::Task<std::optional<std::string>> ByokController::key(LlmProvider p) {
    if (!takesOwnKey(p)) co_return std::nullopt;
    std::optional<std::string> stored;
    try {
        QCoro::Task<std::optional<std::string>> reading = store_->read(p);
        stored = co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!stored) co_return std::nullopt;
    std::string trimmed = byokTrimmed(*stored);
    if (trimmed.empty()) co_return std::nullopt;
    co_return trimmed;
}

QCoro::Task<> ByokController::setKey(LlmProvider p, std::string key) {
    std::string trimmed = byokTrimmed(key);
    if (trimmed.empty()) {
        QCoro::Task<> removing = removeKey(p);
        co_await std::move(removing);
        co_return;
    }
    if (!takesOwnKey(p)) co_return;
    // Copied into the coroutine before the wait: afterwards the controller may be destroyed, and
    // only this copy can still be read.
    auto alive = alive_;
    QCoro::Task<> writing = store_->write(p, std::move(trimmed));
    co_await std::move(writing);
    if (*alive) setState(state().value_or(ByokState{}).with(p, true));
}

QCoro::Task<> ByokController::removeKey(LlmProvider p) {
    if (!takesOwnKey(p)) co_return;
    auto alive = alive_;
    QCoro::Task<> removing = store_->remove(p);
    co_await std::move(removing);
    if (*alive) setState(state().value_or(ByokState{}).with(p, false));
}

const tk::NotifierProvider<ByokController> byokProvider{
    [](tk::Ref& ref) { return std::make_shared<ByokController>(ref.read(byokStoreProvider)); }};

const tk::Provider<LlmProvider> wantedLlmProvider{[](tk::Ref& ref) {
    return llmProviderById(PrefRead::get(ref.watch(prefsProvider), prefs::aiProvider));
}};

const tk::Provider<LlmProvider> effectiveLlmProvider{[](tk::Ref& ref) {
    const LlmProvider wanted = ref.watch(wantedLlmProvider);
    const std::optional<ByokState>& keys = ref.watch(byokProvider);
    // Until load() has published, keys is empty and tessaro is in effect; watching byokProvider
    // brings the wanted provider in once its key is known.
    if (takesOwnKey(wanted) && keys && keys->has(wanted)) return wanted;
    return LlmProvider::tessaro;
}};

QCoro::Task<std::optional<std::string>> llmKeyHeader(tk::ProviderContainer& container) {
    const LlmProvider p = container.read(effectiveLlmProvider);
    if (!takesOwnKey(p)) co_return std::nullopt;
    QCoro::Task<std::optional<std::string>> reading = container.notifier(byokProvider).key(p);
    std::optional<std::string> key = co_await std::move(reading);
    // The state can say a key exists while the store now gives none or cannot be read; there is no
    // header value then.
    if (!key) co_return std::nullopt;
    // An id "openai" and the key "k1" give "openai k1".
    co_return std::string(llmProviderId(p)) + " " + *key;
}

}  // namespace tessaro
