#include "platform/runtime.h"

#include <exception>
#include <future>
#include <optional>

namespace qd::platform {

std::string BlockingPool::panic_text(uint64_t id, const std::string& message) {
  if (message.empty()) return "blocking job " + std::to_string(id) + " stopped abnormally";
  return "blocking job " + std::to_string(id) + " stopped abnormally: " + message;
}

std::string BlockingPool::dropped_text(uint64_t id) {
  return "blocking job " + std::to_string(id) + " was dropped before it ended";
}

BlockingPool::BlockingPool() = default;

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
  // Grow when every thread is busy: a body may wait for a lock held by another body.
  if (idle_ < queue_.size()) threads_.emplace_back([this] { worker_loop(); });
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
      outcome.emplace(err(panic_text(item.id, e.what())));
    } catch (...) {
      outcome.emplace(err(panic_text(item.id, "")));
    }
    item.job = nullptr;
    item.done(std::move(*outcome));
  }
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
    }
    task();
  }
}

}  // namespace qd::platform
