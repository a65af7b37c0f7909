/*
 * Exercises an executor whose clock moves only when the test moves it, an executor on the Qt event
 * loop with worker threads, and a queue that runs file jobs one at a time. In the tests on the
 * manual executor, jobs are queued first and run only when the test turns the loop with
 * runUntilIdle, advance or runUntil. The Qt tests have to keep processing events themselves,
 * because results and posted jobs arrive on the main thread. Flags written on workers are atomic
 * or held under a mutex, while values written only by handed-back jobs are plain.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileWorkQueue.h"
#include "QtExecutor.h"
#include "support/ManualExecutor.h"

using baylark::CancelToken;
using baylark::TaskHandle;
using baylark::TaskPriority;
using bltest::ManualExecutor;

TEST(ManualExecutor, LongWaitsPassInVirtualTime) {
  ManualExecutor executor;
  const auto start = std::chrono::steady_clock::now();
  bool finished = false;
  double firedAt = -1;
  executor.after(300, [&] {
    finished = true;
    // Reads the virtual clock inside the job, to show that the job sees its own due time.
    firedAt = executor.now();
  });
  // Stops 0.1 s short of the delay; the next advance reaches exactly 300.
  executor.advance(299.9);
  EXPECT_FALSE(finished);
  executor.advance(0.1);
  EXPECT_TRUE(finished);
  EXPECT_DOUBLE_EQ(firedAt, 300);
  EXPECT_DOUBLE_EQ(executor.wallClock(), ManualExecutor::startWallClock + 300);
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Five virtual minutes must cost less than one real second, which fails if the executor ever
  // sleeps through a delay.
  EXPECT_LT(real, 1.0);
}

TEST(ManualExecutor, OrderOfJobsAndTimers) {
  ManualExecutor executor;
  std::vector<std::string> ran;
  // Set first but due last: timers go by due time (0.12 before 0.9), and the two due at 0.12 go in
  // the order they were set.
  executor.postAfter(0.9, [&] { ran.push_back("flight"); });
  executor.postAfter(0.12, [&] { ran.push_back("debounce"); });
  executor.postAfter(0.12, [&] { ran.push_back("debounce 2"); });
  executor.post([&] {
    ran.push_back("first");
    executor.post([&] { ran.push_back("posted from a job"); });
    // A delay of 0 needs no advance of the clock, yet it still queues behind the job posted just
    // before it.
    executor.postAfter(0, [&] { ran.push_back("due now"); });
  });
  executor.post([&] { ran.push_back("second"); });
  EXPECT_TRUE(ran.empty()) << "nothing runs before the test turns the loop";
  // Runs what is due now and leaves the clock alone, so the timers at 0.12 and 0.9 wait for the
  // advance below.
  executor.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted from a job", "due now"}));
  executor.advance(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted from a job", "due now",
                                           "debounce", "debounce 2", "flight"}));
}

TEST(ManualExecutor, TimersSetByTimersFallDueInTheSameAdvance) {
  ManualExecutor executor;
  int polls = 0;
  // The function captures itself by reference so that each run can set the next one; it has to
  // outlive the advance that runs it.
  std::function<void()> poll = [&] {
    ++polls;
    executor.postAfter(0.1, poll);
  };
  executor.postAfter(0.1, poll);
  // Polls fall due at 0.1, 0.2 and so on up to 1.0, which makes ten, and the next at 1.1 stays
  // out. The extra 0.0001 absorbs rounding in the summed steps.
  executor.advance(1.0001);
  EXPECT_EQ(polls, 10);
}

TEST(ManualExecutor, CancelledDelayAndTaskNeverReport) {
  ManualExecutor executor;
  bool fired = false, reported = false;
  TaskHandle delay = executor.after(5, [&] { fired = true; });
  delay.cancel();
  TaskHandle task = executor.run(
      TaskPriority::userInitiated, [](const CancelToken &) { return 42; },
      [&](int) { reported = true; });
  // Cancelled before the loop has turned, so the result of 42 must not reach the callback.
  task.cancel();
  // Goes well past the 5 s at which the cancelled delay would have fired.
  executor.advance(10);
  EXPECT_FALSE(fired);
  EXPECT_FALSE(reported);
}

TEST(CancelToken, ItsTestAsksTheSameFlagAsTheCoreTakesIt) {
  const CancelToken token;
  // The test is taken before the cancel, to show that it asks the live flag and not a value saved
  // at this moment.
  const baylark::CancelTest test = token.test();
  EXPECT_FALSE(test());
  EXPECT_FALSE(baylark::cancelRequested(test));
  // Copies share one flag: cancelling the copy is seen through the test made from the first token.
  const CancelToken copy = token;
  copy.cancel();
  EXPECT_TRUE(test());
  EXPECT_TRUE(baylark::cancelRequested(test));
  EXPECT_FALSE(CancelToken().test()()); // another task's token is its own
  // An empty test counts as not cancelled, so callers without a token can pass none.
  EXPECT_FALSE(baylark::cancelRequested({}));
}

TEST(ManualExecutor, TaskResultComesBackOnTheMainThread) {
  ManualExecutor executor;
  std::optional<int> result;
  const TaskHandle handle = executor.run(
      TaskPriority::utility, [](const CancelToken &token) { return token.isCancelled() ? 0 : 7; },
      [&](int value) { result = value; });
  // A handle equals itself and differs from a default one, which stands for no task.
  EXPECT_EQ(handle, handle);
  EXPECT_NE(handle, TaskHandle());
  executor.runUntilIdle();
  EXPECT_EQ(result, 7);
}

TEST(ManualExecutor, InlinedWorkRunsTheMostUrgentFirst) {
  ManualExecutor executor;
  std::vector<std::string> ran;
  // Detached from least to most urgent, so plain submission order would give exactly the reverse
  // of what is expected.
  executor.detach(TaskPriority::background, [&] { ran.push_back("background"); });
  executor.detach(TaskPriority::utility, [&] { ran.push_back("utility"); });
  executor.detach(TaskPriority::userInitiated, [&] { ran.push_back("user"); });
  executor.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"user", "utility", "background"}));
}

TEST(ManualExecutor, ThreadedWorkRunsOffTheTestThreadAndReportsBack) {
  ManualExecutor executor(ManualExecutor::Work::threads);
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> results;
  // Counted on several workers at once, hence atomic. The results vector needs no lock, because
  // its callback runs only on the test's thread.
  std::atomic<int> offMain{0};
  for (int i = 0; i < 8; ++i)
    executor.run(
        TaskPriority::userInitiated,
        [&, i](const CancelToken &) {
          if (std::this_thread::get_id() != mainThread)
            ++offMain;
          return i;
        },
        [&](int value) {
          EXPECT_EQ(std::this_thread::get_id(), mainThread);
          results.push_back(value);
        });
  // Has to wait for the workers still running as well as for queued jobs, or the counts below
  // would fall short of 8.
  executor.runUntilIdle();
  EXPECT_EQ(offMain.load(), 8);
  // Only the number of results is checked: parallel workers may finish in any order.
  EXPECT_EQ(results.size(), 8u);
}

TEST(ManualExecutor, RunUntilWaitsForOutsideThreads) {
  ManualExecutor executor;
  bool arrived = false;
  std::thread outside([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The flag is set by a posted job and not by the outside thread itself, so a plain bool is
    // enough.
    executor.post([&] { arrived = true; });
  });
  EXPECT_TRUE(executor.runUntil([&] { return arrived; }));
  outside.join();
  // A condition that never holds ends at the limit of 0.05 and gives false.
  EXPECT_FALSE(executor.runUntil([] { return false; }, 0.05));
}

namespace {

// Turns the Qt event loop until `done` holds, however long a loaded machine takes.
bool spin(const std::function<bool()> &done) {
  // Each turn handles events for up to 10 ms. The only way out is `done` holding, so a job that
  // never arrives shows as a hang and not as a failed assertion.
  while (!done())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return true;
}

} // namespace

TEST(QtExecutor, JobsRunOnTheMainThreadAndWorkOffIt) {
  baylark::QtExecutor executor;
  QThread *mainThread = QThread::currentThread();
  std::atomic<bool> workOffMain{false};
  std::optional<int> result;
  bool ranOnMain = false;
  executor.run(
      TaskPriority::userInitiated,
      [&](const CancelToken &) {
        workOffMain = QThread::currentThread() != mainThread;
        return 5;
      },
      [&](int value) {
        ranOnMain = QThread::currentThread() == mainThread;
        // Set last, because the wait below ends on it: by then ranOnMain and workOffMain have been
        // written.
        result = value;
      });
  ASSERT_TRUE(spin([&] { return result.has_value(); }));
  EXPECT_TRUE(workOffMain);
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(result, 5);
}

TEST(QtExecutor, DelayedJobsKeepTheirOrder) {
  baylark::QtExecutor executor;
  std::vector<int> ran;
  const double start = executor.now();
  double firedAfter = 0;
  // Asked for before the immediate job but expected after it, so the order recorded shows the
  // delay and not the order of the calls.
  executor.postAfter(0.02, [&] {
    ran.push_back(2);
    firedAfter = executor.now() - start;
  });
  executor.post([&] { ran.push_back(1); });
  // A delay asked for from a worker thread still fires on the main thread.
  std::atomic<bool> fromWorkerOnMain{false};
  executor.detach(TaskPriority::background, [&] {
    executor.postAfter(0.01,
                       [&] { fromWorkerOnMain = QThread::currentThread() == qApp->thread(); });
  });
  // Waits for both strands, since the worker's timer and the two ordered jobs finish
  // independently.
  ASSERT_TRUE(spin([&] { return ran.size() == 2 && fromWorkerOnMain; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // The bound lies 5 ms under the 20 ms asked for, as a timer may fire slightly early. There is no
  // upper bound, because a loaded machine may be late.
  EXPECT_GE(firedAfter, 0.015);
  // 1.7e9 seconds after 1970 falls in November 2023, so this tells a Unix wall clock from one
  // counted from the start of the process.
  EXPECT_GT(executor.wallClock(), 1.7e9);
}

TEST(QtExecutor, PostsKeepTheirOrderAcrossThreads) {
  baylark::QtExecutor executor(2);
  std::vector<std::string> ran;
  executor.post([&] {
    ran.push_back("a");
    // Goes to the back of the queue: "b" is already waiting there, so it runs before this one.
    executor.post([&] { ran.push_back("posted by a"); });
  });
  executor.post([&] { ran.push_back("b"); });
  std::atomic<int> fromWorkers{0};
  // Posts from two workers at once must all arrive; a single lost one leaves the count under 50
  // and the wait below never ends.
  for (int i = 0; i < 50; ++i)
    executor.detach(TaskPriority::utility, [&] { executor.post([&] { ++fromWorkers; }); });
  ASSERT_TRUE(spin([&] { return ran.size() == 3 && fromWorkers == 50; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "posted by a"}));
}

// Jobs that only wait (a tool's run, a wake step) get threads of their own: a user's action
// detached after them starts at once, here behind more waiting jobs than the pool has workers,
// each of which ends only once that action has run. Waits on the conditions alone.
TEST(QtExecutor, BlockingJobsNeverHoldBackOtherWork) {
  baylark::QtExecutor executor(2);
  std::mutex lock;
  std::condition_variable changed;
  bool moved = false;
  int waiting = 0;
  for (int i = 0; i < 3; ++i)
    executor.detach(TaskPriority::blocking, [&] {
      std::unique_lock guard(lock);
      ++waiting;
      changed.notify_all();
      // Waiting gives the mutex up, which lets the other jobs count themselves and the user's
      // action set `moved`.
      changed.wait(guard, [&] { return moved; });
    });
  {
    std::unique_lock guard(lock);
    // The pool has two workers, so the count reaches 3 only if blocking jobs run outside it.
    changed.wait(guard, [&] { return waiting == 3; });
  }
  std::atomic<bool> handedBack{false};
  executor.detach(TaskPriority::userInitiated, [&] {
    {
      std::lock_guard guard(lock);
      moved = true;
    }
    // Wakes every waiting job, as all three wait for the same flag.
    changed.notify_all();
    executor.post([&] { handedBack = true; });
  });
  while (!handedBack)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// At quit the workers stop: the job under way ends before stopWorkers returns, and nothing
// detached later runs.
TEST(QtExecutor, StoppedWorkersEndTheJobUnderWayAndStartNoOther) {
  // Held by pointer so that the executor can be destroyed before the last check.
  auto executor = std::make_unique<baylark::QtExecutor>(1);
  std::mutex lock;
  std::condition_variable changed;
  bool started = false, release = false;
  std::atomic<bool> ended{false}, laterRan{false};
  executor->detach(TaskPriority::userInitiated, [&] {
    {
      std::unique_lock guard(lock);
      started = true;
      changed.notify_all();
      changed.wait(guard, [&] { return release; });
    }
    ended = true;
  });
  {
    std::unique_lock guard(lock);
    // The job has to be under way before the workers are stopped; otherwise it might never start,
    // and `ended` would stay false.
    changed.wait(guard, [&] { return started; });
  }
  // stopWorkers blocks this thread until the job ends, and the job ends only once released, so the
  // release comes from another thread.
  std::thread releaser([&] {
    std::lock_guard guard(lock);
    release = true;
    changed.notify_all();
  });
  executor->stopWorkers();
  releaser.join();
  EXPECT_TRUE(ended) << "the job under way ended first";
  // Tries a pool job and a blocking job, as the two kinds run on different threads.
  executor->detach(TaskPriority::userInitiated, [&] { laterRan = true; });
  executor->detach(TaskPriority::blocking, [&] { laterRan = true; });
  // The flag is read only after the executor is gone.
  executor.reset();
  EXPECT_FALSE(laterRan);
}

TEST(FileWorkQueue, JobsRunOneAfterAnotherAndHandBackInTheOrderSubmitted) {
  // Real threads: a slow first job must still end before the second starts, and the results
  // come back to the main thread in submission order.
  auto executor = std::make_shared<ManualExecutor>(ManualExecutor::Work::threads);
  baylark::FileWorkQueue queue(executor);
  std::mutex lock;
  std::vector<std::string> work;
  // Called from worker threads, so the list is guarded although the jobs should never overlap.
  const auto note = [&](const std::string &what) {
    std::lock_guard guard(lock);
    work.push_back(what);
  };
  std::vector<std::string> handedBack;
  queue.submit(
      [&] {
        note("a starts");
        // Gives the second job 50 ms in which to overtake, which would put "b" between "a starts"
        // and "a ends".
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        note("a ends");
        return std::string("a");
      },
      [&](std::string result) { handedBack.push_back(result); });
  // A job may also return nothing; its callback then takes no argument.
  queue.submit([&] { note("b"); }, [&] { handedBack.push_back("b"); });
  queue.submit(
      [&] {
        note("c");
        return std::string("c");
      },
      [&](std::string result) { handedBack.push_back(result); });
  // The loop has not turned yet, so no result is handed back and all three jobs still count as
  // pending.
  EXPECT_EQ(queue.pending(), 3);
  ASSERT_TRUE(executor->runUntil([&] { return handedBack.size() == 3; }));
  EXPECT_EQ(work, (std::vector<std::string>{"a starts", "a ends", "b", "c"}));
  EXPECT_EQ(handedBack, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(queue.pending(), 0);
  executor->runUntilIdle();
}
