// The asynchronous runtime of the command interface: a few workers that run command tasks, and a
// blocking pool that grows on demand up to a fixed number of threads and queues the jobs beyond it.
// The bound cannot deadlock: a job only ever waits for a lock that a running job (or a sync command)
// holds, never for a job still in the queue. Every job's completion is called exactly once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace qd::platform {

class BlockingPool {
 public:
  // A job returns its outcome; its completion receives that outcome, or the pool's description of an
  // abnormal end (the job threw, or it was dropped before it ran).
  using Job = std::function<Result<std::string>()>;
  using Completion = std::function<void(Result<std::string>)>;

  // Starts one pool thread running `body`; throws std::system_error when no thread can be had.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  static constexpr size_t kDefaultMaxThreads = 16;

  explicit BlockingPool(size_t max_threads = kDefaultMaxThreads, ThreadStarter starter = nullptr);
  ~BlockingPool();  // drops queued jobs (their completions get the dropped description) and joins
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(Job job, Completion done);
  // Runs `job` on the pool and waits for its outcome on the calling thread.
  Result<std::string> run(Job job);

  // The answer of a job that threw (`e` null for an exception of no standard type): "内存不足…" for
  // an allocation failure, else a plain Chinese notice; the exception's English text is not shown.
  static std::string panic_text(const std::exception* e);
  static std::string dropped_text(uint64_t id);
  // The answer of a job that no thread could be started for (the system's reason in `reason`).
  static std::string no_thread_text(const std::string& reason);

  // Waits until no job is queued or running, or until `deadline`; answers whether none is. A program
  // that ends asks first: a job that a file system never answers would hold the pool's end for ever.
  bool wait_idle(std::chrono::steady_clock::time_point deadline);

  // Threads started so far (for tests).
  size_t thread_count();

 private:
  struct Item {
    uint64_t id;
    Job job;
    Completion done;
  };
  void worker_loop();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<Item> queue_;
  std::vector<std::thread> threads_;
  size_t unfinished_ = 0;  // jobs queued or running
  size_t max_threads_;
  ThreadStarter starter_;
  size_t idle_ = 0;
  uint64_t next_id_ = 1;
  bool stopping_ = false;
};

// Runs tasks (argument reading, hand-off to the pool, the answer) off the calling thread.
class TaskRuntime {
 public:
  explicit TaskRuntime(size_t workers = 2);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);
  BlockingPool& blocking() { return pool_; }
  // Waits until no task and no pool job is left, or until `deadline`; answers whether none is.
  bool wait_idle(std::chrono::steady_clock::time_point deadline);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  size_t running_ = 0;
  bool stopping_ = false;
  BlockingPool pool_;
};

}  // namespace qd::platform
