// Reads that do not return, and loads that fail part-way. A read blocked on a pipe that never
// delivers is let go by `cancel` at once, the other side is served meanwhile, and when the stuck job
// ends at last its workbook is dropped. A load made to run out of memory at each of its allocations in
// turn either answers the new side and holds it, or answers an error and leaves the sides as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <optional>

#include "comparison/harness.h"
#include "hostile/allocation_hook.h"
#include "workbook_io/internal/sheet_reader.h"

namespace qd::test {
namespace {

using namespace std::chrono_literals;

// A call handed to the dispatcher, its answer awaited later. It is answered as the window answers:
// the answer is made ready (packed, which allocates) and then given. `packing`, when set, runs as the
// answer is made ready.
struct Pending {
  std::future<std::string> answer;
};
Pending start(commands::App& app, const std::string& name, const std::string& args,
              std::function<void(bool ok)> packing = nullptr) {
  auto given = std::make_shared<std::promise<std::string>>();
  Pending p{given->get_future()};
  commands::Call call;
  call.name = name;
  call.args = args;
  call.reply = [given](bool ok, std::string payload) { given->set_value((ok ? "ok:" : "err:") + payload); };
  call.ready = [given, packing](bool ok, std::string payload) -> std::function<void()> {
    if (packing) packing(ok);
    auto packed = std::make_shared<std::string>((ok ? "ok:" : "err:") + payload);
    // Giving the answer allocates nothing, as the window's hand-over to its main loop.
    return [given, packed] { given->set_value(std::move(*packed)); };
  };
  EXPECT_TRUE(commands::dispatch_command(app, call));
  return p;
}

std::string load_args(const std::string& side, const std::filesystem::path& path) {
  return "{\"side\":" + q(side) + ",\"path\":" + q(path.string()) + ",\"sheet\":null}";
}

// A named pipe that delivers nothing until `release()`: reading it waits for a writer, and then for
// the writer's end.
class NeverDelivers {
 public:
  explicit NeverDelivers(std::filesystem::path path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  }
  // Blocks the calling thread on the pipe (as a read of a stalled file system does).
  void wait_on_it() {
    entered_.set_value();
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
    ::close(fd);
  }
  void wait_entered() { ASSERT_EQ(entered_future_.wait_for(10s), std::future_status::ready); }
  void release() {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }

 private:
  std::filesystem::path path_;
  std::promise<void> entered_;
  std::future<void> entered_future_ = entered_.get_future();
};

class StuckRead : public CommandTest {
 protected:
  void SetUp() override {
    write_sheet(dir / "l.xlsx", {{"编号", "名称"}, {"1", "甲"}});
    write_sheet(dir / "r.xlsx", {{"编号", "名称"}, {"1", "乙"}});
    write_sheet(dir / "new.xlsx", {{"编号", "名称", "金额"}, {"1", "丙", "3"}, {"2", "丁", "4"}});
    ASSERT_EQ(load("left", dir / "l.xlsx").substr(0, 3), "ok:");
  }
  void TearDown() override { workbook_io::internal::set_after_read_hook(nullptr); }
  std::string path_of(const std::string& side) {
    return meta_field(run("get_meta", "{\"side\":" + q(side) + ",\"header\":1}"), "path");
  }
};

TEST_F(StuckRead, ACancelLetsGoOfAReadBlockedOnAPipeAndTheOtherSideIsServed) {
  NeverDelivers pipe(dir / "never");
  std::atomic<int> reads{0};
  workbook_io::internal::set_after_read_hook([&] {
    if (reads.fetch_add(1) == 0) pipe.wait_on_it();
  });
  Pending stuck = start(app, "load_book", load_args("left", dir / "new.xlsx"));
  pipe.wait_entered();

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(run("cancel"), "ok:null");
  ASSERT_EQ(stuck.answer.wait_for(1s), std::future_status::ready) << "the cancel did not answer the read";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_EQ(stuck.answer.get(), "err:已取消读取");

  // The stuck job holds one pool thread; the other side is read meanwhile.
  EXPECT_EQ(load("right", dir / "r.xlsx").substr(0, 3), "ok:");
  EXPECT_EQ(path_of("right"), q((dir / "r.xlsx").string()));
  EXPECT_EQ(path_of("left"), q((dir / "l.xlsx").string()));
  EXPECT_FALSE(runtime.wait_idle(std::chrono::steady_clock::now() + 50ms));

  // The file system answers at last: the job ends on its own, and its workbook is dropped.
  pipe.release();
  ASSERT_TRUE(runtime.wait_idle(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(path_of("left"), q((dir / "l.xlsx").string()));
  EXPECT_EQ(path_of("right"), q((dir / "r.xlsx").string()));
}

TEST_F(StuckRead, AReadWholeButNotYetAnsweredWhenTheCancelComesIsNotStored) {
  // The host's step that makes the answer ready is held: the workbook is read whole by then.
  NeverDelivers pipe(dir / "never");
  Pending stuck = start(app, "load_book", load_args("left", dir / "new.xlsx"), [&](bool ok) {
    if (ok) pipe.wait_on_it();
  });
  pipe.wait_entered();
  EXPECT_EQ(run("cancel"), "ok:null");
  ASSERT_EQ(stuck.answer.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(stuck.answer.get(), "err:已取消读取");
  pipe.release();
  ASSERT_TRUE(runtime.wait_idle(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(path_of("left"), q((dir / "l.xlsx").string()));
  EXPECT_EQ(meta_field(run("get_meta", "{\"side\":\"left\",\"header\":1}"), "rows"), "2");
}

TEST_F(StuckRead, ACancelAfterTheAnswerChangesNothing) {
  EXPECT_EQ(load("left", dir / "new.xlsx").substr(0, 3), "ok:");
  EXPECT_EQ(run("cancel"), "ok:null");
  EXPECT_EQ(path_of("left"), q((dir / "new.xlsx").string()));
}

// Every allocation of a load, on whichever thread, is made to fail in turn; the host's step that packs
// the answer allocates too, as the window's does.
TEST_F(StuckRead, ALoadThatRunsOutOfMemoryAnywhereLeavesTheSidesAsTheyWereOrAnswersTheNewOne) {
  struct Restore {
    ~Restore() { fail_any_countdown = 0; }
  } restore;
  const std::string left_before = run("get_meta", "{\"side\":\"left\",\"header\":1}");
  int failures = 0, out_of_memory = 0;
  bool done = false;
  for (long k = 1; k < 100000 && !done; ++k) {
    fail_any_countdown = k;
    std::optional<Pending> call;
    try {
      call.emplace(start(app, "load_book", load_args("left", dir / "new.xlsx")));
    } catch (const std::bad_alloc&) {  // (the test's own call could not be made)
      fail_any_countdown = 0;
      continue;
    }
    ASSERT_EQ(call->answer.wait_for(10s), std::future_status::ready) << "allocation " << k << ": no answer";
    const std::string answer = call->answer.get();
    ASSERT_TRUE(runtime.wait_idle(std::chrono::steady_clock::now() + 10s));
    const bool failed_here = fail_any_countdown.exchange(0) <= 0;
    const std::string left_now = run("get_meta", "{\"side\":\"left\",\"header\":1}");
    if (answer.rfind("ok:", 0) == 0) {
      // Answered: the new book is the side.
      EXPECT_EQ(meta_field(left_now, "path"), q((dir / "new.xlsx").string())) << k;
      done = !failed_here;
      // (a failed allocation the load could do without: the old side back for the next try)
      if (!done) {
        ASSERT_EQ(load("left", dir / "l.xlsx").substr(0, 3), "ok:");
      }
      continue;
    }
    ASSERT_TRUE(failed_here) << answer;
    ++failures;
    if (answer.find("内存不足") != std::string::npos) ++out_of_memory;
    ASSERT_EQ(left_now, left_before) << "allocation " << k << " answered " << answer
                                     << " but changed the side";
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failures, 100);
  EXPECT_GT(out_of_memory, 0);
  EXPECT_EQ(load("right", dir / "r.xlsx").substr(0, 3), "ok:");
}

}  // namespace
}  // namespace qd::test
