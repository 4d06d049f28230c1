#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTest>

using namespace std::chrono_literals;
using tessaro::test::runTask;

namespace {

QCoro::Task<int> answerLater(std::chrono::milliseconds after, bool* answered = nullptr) {
    co_await QCoro::sleepFor(after);
    if (answered) *answered = true;
    co_return 42;
}

QCoro::Task<std::string> failLater() {
    co_await QCoro::sleepFor(5ms);
    throw std::runtime_error("boom");
}

QCoro::Task<> setLater(bool& flag) {
    co_await QCoro::sleepFor(5ms);
    flag = true;
}

QCoro::Task<std::unique_ptr<int>> immediate() { co_return std::make_unique<int>(7); }

TEST(RunTask, ReturnsValuesOfSuspendedAndImmediateTasks) {
    EXPECT_EQ(runTask(answerLater(10ms)), 42);
    EXPECT_EQ(*runTask(immediate()), 7);  // move-only results work
    bool flag = false;
    runTask(setLater(flag));
    EXPECT_TRUE(flag);
}

TEST(RunTask, RethrowsTheTasksException) {
    EXPECT_THROW(
        {
            try {
                runTask(failLater());
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "boom");
                throw;
            }
        },
        std::runtime_error);
}

TEST(RunTask, GivesUpAfterTheTimeout) {
    // Had it waited for the answer, runTask would have returned 42 instead of throwing.
    bool answered = false;
    EXPECT_THROW(runTask(answerLater(1s, &answered), 100ms), tessaro::test::TaskTimeout);
    EXPECT_FALSE(answered);
    // The abandoned task finishes later without harm, and its frames go with it (one still
    // suspended when the program ends is what the leak checks report).
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
    EXPECT_EQ(runTask(answerLater(10ms)), 42);
}

}  // namespace
