#include "platform/runtime.h"

#include <exception>
#include <future>
#include <optional>
#include <system_error>

#include "platform/messages.h"

namespace qd::platform {

std::string BlockingPool::panic_text(const std::exception* e) {
  return e ? exception_text(*e) : kStoppedUnexpectedly;
}

std::string BlockingPool::dropped_text(uint64_t) {
  return "后台任务未执行：程序正在退出";
}

std::string BlockingPool::no_thread_text(const std::string& reason) {
  return "无法启动后台任务（系统资源不足）：" + reason;
}

BlockingPool::BlockingPool(size_t max_threads, ThreadStarter starter)
    : max_threads_(max_threads == 0 ? 1 : max_threads), starter_(std::move(starter)) {
  if (!starter_) starter_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
  // Never reallocated while a new thread is handed over: a thread object dropped while it runs
  // would end the process.
  threads_.reserve(max_threads_);
}

size_t BlockingPool::thread_count() {
  std::lock_guard<std::mutex> l(mutex_);
  return threads_.size();
}

BlockingPool::~BlockingPool() {
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> l(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
  for (auto& item : dropped) item.done(err(dropped_text(item.id)));
  for (auto& t : threads_) t.join();
}

void BlockingPool::submit(Job job, Completion done) {
  std::unique_lock<std::mutex> l(mutex_);
  uint64_t id = next_id_++;
  if (stopping_) {
    l.unlock();
    done(err(dropped_text(id)));
    return;
  }
  queue_.push_back(Item{id, std::move(job), std::move(done)});
  ++unfinished_;
  // Grow while every thread is busy, up to the bound; beyond it the job waits in the queue for a
  // running job to end.
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    try {
      threads_.push_back(starter_([this] { worker_loop(); }));
    } catch (const std::system_error& e) {
      // The threads there are will come to the job. Without any, nothing would ever answer it.
      if (threads_.empty()) {
        Item item = std::move(queue_.back());
        queue_.pop_back();
        --unfinished_;
        l.unlock();
        item.done(err(no_thread_text(os_error_text(e.code().value()))));
        return;
      }
    }
  }
  l.unlock();
  cv_.notify_one();
}

Result<std::string> BlockingPool::run(Job job) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto fut = promise->get_future();
  submit(std::move(job), [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
  return fut.get();
}

void BlockingPool::worker_loop() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> l(mutex_);
      ++idle_;
      cv_.wait(l, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // stopping
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    std::optional<Result<std::string>> outcome;
    try {
      outcome.emplace(item.job());
    } catch (const std::exception& e) {
      outcome.emplace(err(panic_text(&e)));
    } catch (...) {
      outcome.emplace(err(panic_text(nullptr)));
    }
    item.job = nullptr;
    // The completion answers the call; one that fails (no memory for the answer) must not end the
    // thread and with it the process. The dispatcher's completion answers such a failure itself.
    try {
      item.done(std::move(*outcome));
    } catch (...) {
    }
    item = Item{};
    {
      std::lock_guard<std::mutex> l(mutex_);
      --unfinished_;
    }
    idle_cv_.notify_all();
  }
}

bool BlockingPool::wait_idle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> l(mutex_);
  return idle_cv_.wait_until(l, deadline, [this] { return unfinished_ == 0; });
}

TaskRuntime::TaskRuntime(size_t workers) {
  if (workers == 0) workers = 1;
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { loop(); });
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskRuntime::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> l(mutex_);
      cv_.wait(l, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      ++running_;
    }
    // A task answers its own call; whatever escapes it must not end the process.
    try {
      task();
    } catch (...) {
    }
    task = nullptr;
    {
      std::lock_guard<std::mutex> l(mutex_);
      --running_;
    }
    idle_cv_.notify_all();
  }
}

bool TaskRuntime::wait_idle(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock<std::mutex> l(mutex_);
    if (!idle_cv_.wait_until(l, deadline, [this] { return tasks_.empty() && running_ == 0; })) return false;
  }
  return pool_.wait_idle(deadline);
}

}  // namespace qd::platform
