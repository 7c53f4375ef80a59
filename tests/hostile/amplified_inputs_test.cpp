// Small files whose content multiplies in what the commands build, and allocations that fail: every
// call answers (a result or a Chinese message), within a bounded amount of memory, and the session
// goes on working afterwards.
#include <fstream>
#include <new>
#include <stdexcept>

#include "comparison/commands.h"
#include "comparison/harness.h"
#include "hostile/allocation_hook.h"
#include "support/zip_builder.h"
#include "word_compare/word_compare.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;

std::string page_args(size_t count, size_t columns) {
  return "{\"side\":\"left\",\"start\":0,\"count\":" + std::to_string(count) +
         ",\"columnStart\":0,\"columnCount\":" + std::to_string(columns) +
         ",\"aligned\":false,\"filter\":\"all\",\"search\":\"\"}";
}

// The runtime's own English texts, which no answer may carry.
bool runtime_text(const std::string& message) {
  return message.find("stopped abnormally") != std::string::npos ||
         message.find("blocking job") != std::string::npos || message.find("std::") != std::string::npos;
}

class Amplified : public CommandTest {};

// Every allocation of a quick command on the calling thread, and of a blocking one on any thread, is
// made to fail in turn: the call answers "内存不足…" (or its result, when the failed allocation was one
// it could do without), and get_meta then answers as before.
TEST_F(Amplified, AFailedAllocationInAQuickOrABlockingCommandAnswersAndTheSessionGoesOn) {
  write_sheet(dir / "l.xlsx", {{"编号", "名称"}, {"1", "苹果"}, {"2", "梨"}});
  ASSERT_EQ(load("left", dir / "l.xlsx").substr(0, 3), "ok:");
  const std::string meta = run("get_meta", "{\"side\":\"left\",\"header\":1}");
  const std::string page = run("page", page_args(50, 10));
  ASSERT_EQ(meta.substr(0, 3), "ok:");
  struct Case {
    const char* name;
    std::string args;
    bool blocking;
  } cases[] = {
      {"page", page_args(50, 10), false},
      {"get_meta", "{\"side\":\"left\",\"header\":1}", false},
      {"read_table", "{\"path\":" + q((dir / "l.xlsx").string()) + ",\"header\":1}", true},
      {"load_book", "{\"side\":\"right\",\"path\":" + q((dir / "l.xlsx").string()) + "}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    bool done = false;
    for (long k = 1; k < 5000 && !done; k += c.blocking ? 3 : 1) {
      // The call is made whole first; from the dispatch on, the chosen allocation fails: on this
      // thread for the quick command, which runs here, on any thread for the blocking one.
      auto promise = std::make_shared<std::promise<std::string>>();
      auto answered = promise->get_future();
      commands::Call call;
      call.name = c.name;
      call.args = c.args;
      call.reply = [promise](bool ok, std::string payload) {
        promise->set_value((ok ? "ok:" : "err:") + payload);
      };
      if (c.blocking)
        fail_any_countdown = k;
      else
        fail_countdown = k;
      ASSERT_TRUE(commands::dispatch_command(app, call));
      ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready) << k;
      if (c.blocking) {
        done = fail_any_countdown.exchange(0) > 0;
      } else {
        done = fail_countdown > 0;
        fail_countdown = 0;
      }
      const std::string answer = answered.get();
      ASSERT_FALSE(answer.empty()) << "allocation " << k << " left the call unanswered";
      if (answer.rfind("err:", 0) == 0) {
        ++failures;
        EXPECT_FALSE(runtime_text(answer)) << k << " " << answer;
        EXPECT_EQ(answer, std::string("err:") + platform::kOutOfMemory) << k;
      }
      ASSERT_EQ(run("get_meta", "{\"side\":\"left\",\"header\":1}"), meta) << "after allocation " << k;
    }
    EXPECT_TRUE(done);
    EXPECT_GT(failures, 0) << "no allocation was made to fail";
  }
  EXPECT_EQ(run("page", page_args(50, 10)), page);
}

// The reply itself cannot be handed over (the host packs large answers and may run out of memory
// doing so): the call is answered with the message instead, once, and nothing escapes the dispatcher.
TEST_F(Amplified, AnAnswerThatCannotBeHandedOverIsAnsweredWithTheMessage) {
  write_sheet(dir / "l.xlsx", {{"a"}, {"1"}});
  ASSERT_EQ(load("left", dir / "l.xlsx").substr(0, 3), "ok:");
  for (const char* name : {"get_meta", "read_table"}) {
    SCOPED_TRACE(name);
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answered = promise->get_future();
    auto calls = std::make_shared<std::atomic<int>>(0);
    commands::Call call;
    call.name = name;
    call.args = std::string(name) == "get_meta"
                    ? "{\"side\":\"left\",\"header\":1}"
                    : "{\"path\":" + q((dir / "l.xlsx").string()) + ",\"header\":1}";
    call.reply = [promise, calls](bool ok, std::string payload) {
      if (calls->fetch_add(1) == 0 && ok) throw std::bad_alloc();
      promise->set_value((ok ? "ok:" : "err:") + payload);
    };
    ASSERT_TRUE(commands::dispatch_command(app, call));
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answered.get(), std::string("err:") + platform::kOutOfMemory);
    EXPECT_EQ(calls->load(), 2);
  }
  EXPECT_EQ(run("get_meta", "{\"side\":\"left\",\"header\":1}").substr(0, 3), "ok:");
}

// A sheet of cells of the largest length: a page of 200 rows by 80 columns would be half a gigabyte
// of text; it is refused with a message before it grows past its bound, and a window of the size the
// grid asks for is answered whole.
TEST_F(Amplified, PagesOfMaximumLengthCellsStayWithinTheirBound) {
  const std::string longest(32767, 'x');
  std::vector<std::vector<std::string>> rows(26, std::vector<std::string>(80, longest));
  write_sheet(dir / "long.xlsx", rows);
  ASSERT_EQ(load("left", dir / "long.xlsx").substr(0, 3), "ok:");
  struct Case {
    size_t count, columns;
    bool answered;
  } cases[] = {{200, 80, false}, {26, 80, false}, {20, 80, true}, {50, 18, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.columns));
    const size_t before = allocated_bytes;
    std::string answer = run("page", page_args(c.count, c.columns));
    const size_t used = allocated_bytes - before;
    if (c.answered) {
      ASSERT_EQ(answer.substr(0, 3), "ok:");
      const size_t cells = std::min<size_t>(c.count, 26) * c.columns;
      EXPECT_GT(answer.size(), cells * longest.size());
      EXPECT_LT(answer.size(), comparison::kMaxPageBytes);
    } else {
      EXPECT_EQ(answer, std::string("err:") + comparison::kPageTooLargeMessage);
    }
    // A page too large is refused before it is built; one that fits is written once, into a text of
    // its own size, and copied once on its way to the caller.
    if (c.answered)
      EXPECT_LT(used, 3 * answer.size()) << used;
    else
      EXPECT_LT(used, size_t{1} << 20) << used;
  }
  EXPECT_EQ(run("get_meta", "{\"side\":\"left\",\"header\":1}").substr(0, 3), "ok:");
}

std::string docx_with_body(const std::string& body) {
  return build_zip(
      {{"[Content_Types].xml", "<Types/>"},
       {"word/document.xml",
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
            body + "</w:body></w:document>"}});
}

std::string repeated(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The block limit is met while a part's tree is built: millions of empty paragraphs stop at the first
// block past 10,000, in a few megabytes; paragraphs inside a table or deleted content are no blocks of
// their own and do not count.
TEST_F(Amplified, WordBlocksAreCountedAsThePartIsRead) {
  const std::string inside =
      "<w:tbl><w:tr><w:tc><w:p/><w:p/></w:tc></w:tr></w:tbl><w:del><w:p/><w:p/></w:del>";
  struct Case {
    const char* name;
    std::string body;
    const char* error;  // nullptr: read
    size_t blocks;
  } cases[] = {
      {"3,000,000 empty paragraphs", repeated("<w:p/>", 3000000), "内容超过 10000 块", 0},
      {"10,000 paragraphs", repeated("<w:p/>", 10000), nullptr, 10000},
      {"10,001 paragraphs", repeated("<w:p></w:p>", 10001), "内容超过 10000 块", 0},
      {"9,999 paragraphs, a table of paragraphs, deleted ones", repeated("<w:p/>", 9999) + inside, nullptr,
       10000},
      {"one more paragraph", repeated("<w:p/>", 10000) + inside, "内容超过 10000 块", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "doc.docx";
    { std::ofstream(path, std::ios::binary) << docx_with_body(c.body); }
    word_compare::word_read_begin();
    const size_t before = allocated_bytes;
    auto doc = word_compare::word_read(path.string());
    const size_t used = allocated_bytes - before;
    if (c.error) {
      ASSERT_FALSE(doc.ok());
      EXPECT_EQ(doc.error(), c.error);
    } else {
      ASSERT_TRUE(doc.ok()) << doc.error();
      EXPECT_EQ(doc->blocks.size(), c.blocks);
    }
    // The part's bytes (at most 18 MB here) and the tree of at most 10,000 blocks.
    EXPECT_LT(used, c.body.size() + (size_t{16} << 20)) << used;
  }
}

}  // namespace
}  // namespace qd::test
