// Tests a user's own model key against the provider's public models listing before the user
// relies on it. Each test runs on a web client of its own, which sends exactly the provider's
// headers (none of the program's: no client header, no sign-in token) and is closed at the end.
#pragma once

#include "features/account/domain/llm_provider.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

class LlmKeyTester {
public:
    struct Options {
        std::string anthropicBase = "https://api.anthropic.com";
        std::string openaiBase = "https://api.openai.com";
        tk::Millis connectTimeout{10000};  // until the request has gone out
        tk::Millis totalTimeout{15000};    // the whole exchange, body included
        tk::Scheduler* scheduler = nullptr;  // the current one when null
    };
    LlmKeyTester() : LlmKeyTester(Options{}) {}
    explicit LlmKeyTester(Options options) : o_(std::move(options)) {}

    using Headers = std::vector<std::pair<std::string, std::string>>;
    static Headers headersFor(LlmProvider p, const std::string& key);

    // Never fails: every outcome is a result.
    QCoro::Task<KeyTestResult> test(LlmProvider p, std::string key);

private:
    Options o_;
};

extern const tk::Provider<std::shared_ptr<LlmKeyTester>> llmKeyTesterProvider;

}  // namespace tessaro
