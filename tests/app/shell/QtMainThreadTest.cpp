#include "shell/QtMainThread.h"

#include "Platform/MainThread.h"
#include "support/AppFixture.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// A worker's hand-off is served by the running event loop alone: nobody calls CheckSynchronize by hand.
TEST(QtMainThreadTest, TheEventLoopServesHandOffsFromWorkers) {
  EnsureApplication();
  QCoreApplication* app = QCoreApplication::instance();
  std::atomic<int> served{0};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) Synchronize([&] { ++served; });
    QMetaObject::invokeMethod(app, [app] { app->exit(0); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(30000, app, [app] { app->exit(1); });  // a hang fails instead of blocking the run
  const int result = app->exec();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(served.load(), 100);
}

// While the main thread waits, timers and queued calls keep running.
TEST(QtMainThreadTest, WaitServingKeepsProcessingEvents) {
  EnsureApplication();
  bool fired = false;
  QTimer::singleShot(10, QCoreApplication::instance(), [&] { fired = true; });
  EXPECT_TRUE(WaitServing([&] { return fired; }, std::chrono::seconds(10)));
}

}  // namespace
