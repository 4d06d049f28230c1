#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "toolkit/channels/ui_thread.h"

namespace {

// While the application runs, work from a worker waits for the UI thread's loop.
TEST(UiThread, WorkFromAWorkerRunsOnTheUiThread) {
    std::atomic<bool> ranOnUi = false, ranElsewhere = false;
    std::thread worker([&] {
        EXPECT_FALSE(tk::isUiThread());
        tk::runOnUiThread([&] { (tk::isUiThread() ? ranOnUi : ranElsewhere) = true; });
    });
    worker.join();
    EXPECT_FALSE(ranOnUi || ranElsewhere) << "it waits for the loop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOnUi.load(); }, 30000));
    EXPECT_FALSE(ranElsewhere);
}

// An engine job that answers after the application has ended must not run the UI work
// itself (it once drew App's widgets on the worker and crashed the ending process). Run
// in a child process, where the application can be ended for good.
TEST(UiThreadDeathTest, AfterTheApplicationHasEndedWorkFromAWorkerIsDropped) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            qApp->~QApplication();  // the child ends with _Exit, never returning to main's own
            std::atomic<bool> onWorker = false;
            bool onMain = false;
            std::thread worker([&] {
                tk::postToUiThread([&] { onWorker = true; });
                tk::runOnUiThread([&] { onWorker = true; });
            });
            worker.join();
            tk::postToUiThread([&] { onMain = true; });
            std::_Exit((onWorker ? 1 : 0) + (onMain && tk::isUiThread() ? 0 : 2));
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
