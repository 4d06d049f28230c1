#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QCoroTimer>

using namespace std::chrono_literals;
using tessaro::test::runTask;

namespace {

QCoro::Task<int> answerLater(std::chrono::milliseconds after) {
    co_await QCoro::sleepFor(after);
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
    EXPECT_THROW(runTask(answerLater(5s), 100ms), tessaro::test::TaskTimeout);
    // The abandoned task may still finish later without harm.
    EXPECT_EQ(runTask(answerLater(10ms)), 42);
}

}  // namespace
