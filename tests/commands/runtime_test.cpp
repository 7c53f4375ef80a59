/*
 * Tests the background runtime that commands run on, plus the poisoning locks in the comparison
 * state. BlockingPool takes a job that returns a Result and a callback that receives it, and run
 * returns the Result directly. TaskRuntime spawns tasks and can wait for them with a deadline. The
 * tests park jobs at known points with a mutex the test holds, or with promises. They then release
 * the jobs and wait on futures before checking what the callbacks recorded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "comparison/app_state.h"
#include "platform/poison_lock.h"
#include "platform/runtime.h"

namespace qd::platform {
namespace {

// Collects completions in the order they arrive.
struct Order {
  // Guards seen, because callbacks arrive on pool threads at the same time; the test body takes it
  // too before reading.
  std::mutex m;
  std::vector<std::string> seen;
  void add(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    seen.push_back(s);
  }
};

// The lock is taken before any job is submitted, so a and b are certain to block inside their
// bodies. The test expects c to be answered anyway, which needs a thread beyond the two that are
// stuck.
TEST(BlockingPool, GrowsSoAThirdJobRunsWhileTwoWaitOnALock) {
  std::mutex lock;
  std::unique_lock<std::mutex> held(lock);
  Order order;
  std::promise<void> a_done, b_done, c_done;
  BlockingPool pool;  // declared last: joined before the state its jobs use goes away
  // Builds a job that waits for the test's lock and then returns its name. name is copied into the
  // inner lambda because that lambda runs after waits_for_lock has returned; lock is shared by
  // reference.
  auto waits_for_lock = [&](const char* name) {
    return [&, name]() -> Result<std::string> {
      std::lock_guard<std::mutex> l(lock);
      return std::string(name);
    };
  };
  pool.submit(waits_for_lock("a"), [&](Result<std::string> r) {
    order.add(*r);
    a_done.set_value();
  });
  pool.submit(waits_for_lock("b"), [&](Result<std::string> r) {
    order.add(*r);
    b_done.set_value();
  });
  pool.submit([]() -> Result<std::string> { return std::string("c"); },
              [&](Result<std::string> r) {
                order.add(*r);
                c_done.set_value();
              });
  c_done.get_future().wait();  // answered although both earlier jobs are blocked
  {
    std::lock_guard<std::mutex> l(order.m);
    // Only c can have finished here, since a and b cannot pass their lock_guard while held owns
    // the lock.
    EXPECT_EQ(order.seen, std::vector<std::string>{"c"});
  }
  // Letting go lets a and b take the lock one after the other. Their answers may come in either
  // order, so only the count is checked afterwards.
  held.unlock();
  a_done.get_future().wait();
  b_done.get_future().wait();
  EXPECT_EQ(order.seen.size(), 3u);
}

TEST(BlockingPool, JobsBeyondTheBoundQueueAndJobsWaitingOnALockStillAllEnd) {
  // Eight jobs wait for a lock the test holds, on a pool of two threads: they queue, none is lost, and
  // once the holder lets go every one of them ends.
  std::mutex lock;
  std::unique_lock<std::mutex> held(lock);
  // running counts the jobs inside their bodies right now, most records the highest such count
  // ever seen, and ended counts callbacks.
  std::atomic<int> running{0}, most{0}, ended{0};
  std::promise<void> all_done;
  BlockingPool pool(2);
  for (int i = 0; i < 8; ++i) {
    pool.submit(
        [&]() -> Result<std::string> {
          int now = ++running;
          // Lock-free maximum. When compare_exchange_weak fails it reloads m, so the loop retries
          // until most already holds at least now or the swap succeeds.
          for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
          }
          // All eight block here while the test holds the lock. With at most two threads, the
          // other six can only be waiting in the pool's queue.
          std::lock_guard<std::mutex> l(lock);
          --running;
          return std::string("ok");
        },
        [&](Result<std::string> r) {
          EXPECT_TRUE(r.ok());
          // Only the eighth answer fulfils all_done, so the wait below covers every job.
          if (++ended == 8) all_done.set_value();
        });
  }
  // Checked while every job is still blocked, which is when the pool has the most reason to add
  // threads.
  EXPECT_LE(pool.thread_count(), 2u);
  held.unlock();
  all_done.get_future().wait();
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(ended.load(), 8);
}

TEST(BlockingPool, AJobNoThreadCanBeStartedForIsAnsweredAndThePoolGoesOn) {
  bool refuse = true;
  // The second argument replaces how the pool starts a thread. While refuse is true it throws
  // std::system_error with EAGAIN, the error std::thread's constructor throws when the system
  // cannot create a thread.
  BlockingPool pool(4, [&](std::function<void()> body) -> std::thread {
    if (refuse) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(body));
  });
  std::string message;
  pool.submit([]() -> Result<std::string> { return std::string("never"); },
              [&](Result<std::string> r) { message = r.ok() ? "ran" : r.error(); });
  // Answered at once, on the submitting thread, and nothing ends the process.
  EXPECT_EQ(message.rfind("无法启动后台任务（系统资源不足）：", 0), 0u) << message;
  refuse = false;
  // With threads allowed again, run must succeed, which shows the earlier failure left the pool
  // usable.
  EXPECT_EQ(pool.run([]() -> Result<std::string> { return std::string("later"); }).value(), "later");
}

TEST(BlockingPool, AJobThatThrowsIsDescribedAndAnsweredOnce) {
  int answers = 0;
  std::string message;
  std::promise<void> done;
  BlockingPool pool;
  pool.submit([]() -> Result<std::string> { throw std::runtime_error("boom"); },
              [&](Result<std::string> r) {
                ++answers;
                message = r.ok() ? "" : r.error();
                done.set_value();
              });
  done.get_future().wait();
  // The callback must fire exactly once even though the job threw instead of returning.
  EXPECT_EQ(answers, 1);
  // In Chinese, without the exception's own English text.
  EXPECT_EQ(message, "操作意外中止，未完成");
  // Running out of memory says so.
  EXPECT_EQ(pool.run([]() -> Result<std::string> { throw std::bad_alloc(); }).error(),
            "内存不足，操作未执行");
  // A string one longer than max_size makes std::string's constructor throw std::length_error, not
  // bad_alloc; the test expects the same out-of-memory message for it.
  EXPECT_EQ(pool.run([]() -> Result<std::string> { return std::string(std::string().max_size() + 1, 'x'); })
                .error(),
            "内存不足，操作未执行");
  // An error that is returned rather than thrown passes through with its text unchanged.
  EXPECT_EQ(pool.run([]() -> Result<std::string> { return err("plain failure"); }).error(), "plain failure");
}

TEST(TaskRuntime, WaitingForTheEndGivesUpOnAJobThatDoesNotEnd) {
  using namespace std::chrono_literals;
  TaskRuntime runtime;
  // With nothing spawned, a deadline of now is already enough to report idle.
  EXPECT_TRUE(runtime.wait_idle(std::chrono::steady_clock::now()));
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::promise<std::string> answered;
  // The spawned task only submits a pool job that blocks on released. The test expects wait_idle
  // to count that nested job as well, so the runtime stays busy until go is set.
  runtime.spawn([&] {
    runtime.blocking().submit(
        [released]() -> Result<std::string> {
          released.wait();
          return std::string("done");
        },
        [&](Result<std::string> r) { answered.set_value(*r); });
  });
  const auto asked = std::chrono::steady_clock::now();
  // wait_idle must give up at the deadline and return false instead of waiting for the job; the 2s
  // bound catches a wait that ignores the deadline.
  EXPECT_FALSE(runtime.wait_idle(asked + 100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  go.set_value();
  EXPECT_TRUE(runtime.wait_idle(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(answered.get_future().get(), "done");
}

TEST(PoisonableMutex, AnExceptionWhileHeldPoisonsForGood) {
  comparison::AppState state;
  try {
    // g is destroyed during unwinding while the exception is in flight, and the test expects that
    // to leave workspace poisoned.
    auto g = state.workspace.lock();
    ASSERT_TRUE(g.ok());
    throw std::runtime_error("unexpected");
  } catch (const std::runtime_error&) {
  }
  // Locking twice shows the poison stays, rather than being cleared by the first refused lock.
  for (int i = 0; i < 2; ++i) {
    auto again = state.workspace.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "状态不可用");
  }
  // The other lock is unaffected, and a plain early return poisons nothing.
  {
    // This guard is released by leaving the block normally, which must not poison page_index.
    auto g = state.page_index.lock();
    ASSERT_TRUE(g.ok());
  }
  auto g = state.page_index.lock();
  EXPECT_TRUE(g.ok());
}

}  // namespace
}  // namespace qd::platform
