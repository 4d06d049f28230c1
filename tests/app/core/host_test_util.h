// Fakes of the host's side of a channel, and running coroutine work to its end in tests.
#pragma once

#include <QCoro/QCoroTask>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../toolkit/channels/channel_test_util.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro::testing {

using tk::testing::awaitTask;

void run(QCoro::Task<> task) {
    awaitTask([](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

// A stand-in for the host: records the calls App makes and answers from a table.
struct FakeHost {
    FakeHost(tk::BinaryMessenger& platform, const char* name) : channel(name, platform) {
        channel.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            calls.push_back(call);
            auto it = answers.find(call.method);
            if (it == answers.end()) return result->notImplemented();
            result->success(it->second);
        });
    }
    tk::MethodChannel channel;
    std::vector<tk::MethodCall> calls;
    std::map<std::string, tk::EncodableValue> answers;
};

}  // namespace tessaro::testing
