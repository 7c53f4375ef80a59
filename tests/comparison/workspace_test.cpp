// The Excel comparison's workspace commands through the real dispatcher: load, compare, page, filter,
// search, navigate, detail, read_row, outside changes and cancellation.
#include <fstream>
#include <thread>

#include "engine/sheet_model.h"
#include "harness.h"

namespace qd::test {
namespace {

std::string page_args(const std::string& side, bool aligned, const std::string& filter = "all",
                      const std::string& search = "", size_t start = 0, size_t count = 50, size_t col = 0,
                      size_t cols = 80, const std::string& frozen = "null") {
  return "{\"side\":" + q(side) + ",\"start\":" + std::to_string(start) +
         ",\"count\":" + std::to_string(count) + ",\"columnStart\":" + std::to_string(col) +
         ",\"columnCount\":" + std::to_string(cols) + ",\"aligned\":" + (aligned ? "true" : "false") +
         ",\"filter\":" + q(filter) + ",\"search\":" + q(search) + ",\"frozenRows\":" + frozen + "}";
}

std::string nav(int64_t current, const std::string& direction, const std::string& filter = "all",
                const std::string& search = "", const std::string& frozen = "null") {
  return "{\"current\":" + std::to_string(current) + ",\"direction\":" + q(direction) +
         ",\"filter\":" + q(filter) + ",\"search\":" + q(search) + ",\"frozenRows\":" + frozen + "}";
}

// Counts "total" of a page answer.
size_t total_of(const std::string& answer) {
  auto at = answer.find("\"total\":");
  return at == std::string::npos ? SIZE_MAX : std::stoul(answer.substr(at + 8));
}

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class WorkspaceTest : public CommandTest {
 protected:
  void SetUp() override {
    write_sheet(dir / "left.xlsx", {{"编号", "姓名", "金额"},
                                    {"E001", "张三", "100"},
                                    {"E002", "李四", "200"},
                                    {"E003", "王五", "300"}});
    write_sheet(dir / "right.xlsx", {{"编号", "姓名", "金额"},
                                     {"E001", "张三", "100"},
                                     {"E002", "李四", "250"},
                                     {"E004", "赵六", "400"}});
    ASSERT_EQ(load("left", dir / "left.xlsx").substr(0, 3), "ok:");
    ASSERT_EQ(load("right", dir / "right.xlsx").substr(0, 3), "ok:");
  }
};

TEST_F(WorkspaceTest, PositionModeSummaryDetailAndPages) {
  std::string summary = run("run_compare", compare_rules("position"));
  ASSERT_EQ(summary.substr(0, 3), "ok:") << summary;
  EXPECT_NE(summary.find(R"("counts":{"cells":4,"modified":2,"same":2},"total":4,)"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find(R"("mode":"position"})"), std::string::npos);

  EXPECT_EQ(
      run("detail", R"({"index":2})"),
      R"(ok:{"left":2,"right":2,"status":"modified","label":"第 3 行","fields":[{"leftCol":2,"rightCol":2,)"
      R"("label":"C","left":{"value":"200","kind":"number","formula":null},"right":{"value":"250",)"
      R"("kind":"number","formula":null},"status":"modified"}],"leftOccurrences":[],"rightOccurrences":[],)"
      R"("reason":""})");
  EXPECT_EQ(run("detail", R"({"index":4})"), "err:结果不存在");

  // Aligned page of the differences only, right side, one column window starting at B.
  std::string p = run("page", page_args("right", true, "diff", "", 0, 50, 1, 1));
  EXPECT_EQ(p,
            R"(ok:{"total":2,"rows":[{"index":2,"row":2,"source":2,"cells":[{"value":"李四","kind":"text",)"
            R"("formula":null}],"status":"modified","fields":[2],"label":"第 3 行 · "},{"index":3,"row":3,)"
            R"("source":3,"cells":[{"value":"赵六","kind":"text","formula":null}],"status":"modified",)"
            R"("fields":[0,1,2],"label":"第 4 行 · "}]})");

  // Frozen rows: the header band is left out of position-mode aligned pages and of plain pages.
  EXPECT_EQ(total_of(run("page", page_args("left", true, "all", "", 0, 50, 0, 80, "1"))), 3u);
  EXPECT_EQ(total_of(run("page", page_args("left", true, "all", "", 0, 50, 0, 80, "0"))), 4u);
  std::string plain = run("page", page_args("left", false, "diff", "", 0, 1, 0, 80, "9"));  // 9 acts as 5
  EXPECT_EQ(plain, R"(ok:{"total":0,"rows":[]})");
  plain = run("page", page_args("left", false, "ignored", "", 1, 1, 0, 80, "1"));
  EXPECT_NE(plain.find(R"("total":3,"rows":[{"index":2,"row":2,"source":2,)"), std::string::npos) << plain;
}

TEST_F(WorkspaceTest, FiltersAndSearch) {
  ASSERT_EQ(run("run_compare", compare_rules("position")).substr(0, 3), "ok:");
  struct Case {
    const char* filter;
    const char* search;
    size_t total;
  } cases[] = {
      {"all", "", 4},
      {"diff", "", 2},
      {"same", "", 2},
      {"modified", "", 2},
      {"added", "", 0},
      {"duplicate", "", 0},
      {"count", "", 0},
      {"all", "李四", 1},
      {"all", "e00", 3},  // case-insensitive
                          // over the cells of
                          // both sides
      {"diff", "赵六", 1},
      {"all", "第 2", 1},   // the label
      {"all", " e001", 0},  // not trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(total_of(run("page", page_args("left", true, c.filter, c.search))), c.total)
        << c.filter << " / " << c.search;
  }
}

TEST_F(WorkspaceTest, NavigateWrapsAndFollowsTheFilter) {
  ASSERT_EQ(run("run_compare", compare_rules("position")).substr(0, 3), "ok:");
  // Differences sit at positions 2 and 3 of the unfiltered aligned view.
  EXPECT_EQ(run("navigate", nav(-1, "next")), "ok:2");
  EXPECT_EQ(run("navigate", nav(2, "next")), "ok:3");
  EXPECT_EQ(run("navigate", nav(3, "next")), "ok:2");
  EXPECT_EQ(run("navigate", nav(2, "prev")), "ok:3");
  EXPECT_EQ(run("navigate", nav(-1, "prev")), "ok:3");
  EXPECT_EQ(run("navigate", nav(0, "first")), "ok:2");
  EXPECT_EQ(run("navigate", nav(0, "last")), "ok:3");
  EXPECT_EQ(run("navigate", nav(-1, "next", "diff")), "ok:0");
  EXPECT_EQ(run("navigate", nav(-1, "next", "same")), "ok:null");
  EXPECT_EQ(run("navigate", nav(-1, "next", "all", "", "3")), "ok:0");  // rows 0..2 frozen out
}

TEST_F(WorkspaceTest, KeyAndSetModes) {
  std::string key_rules =
      compare_rules("key", R"([{"left":0,"right":0,"key":true,"enabled":true,"kind":"auto"},)"
                           R"({"left":2,"right":2,"key":false,"enabled":true,"kind":"auto"}])");
  std::string summary = run("run_compare", key_rules);
  EXPECT_NE(summary.find(R"("counts":{"added":1,"deleted":1,"modified":1,"same":1},"total":4,)"),
            std::string::npos)
      << summary;
  summary = run("run_compare", compare_rules("set", "[]", 1, 1));
  EXPECT_NE(summary.find(R"("counts":{"added":1,"deleted":1,"duplicate":0,"same":2},"total":4,)"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find(R"("mode":"set"})"), std::string::npos);
}

TEST_F(WorkspaceTest, AnEditMakesTheResultStale) {
  ASSERT_EQ(run("run_compare", compare_rules("position")).substr(0, 3), "ok:");
  std::string edited = run("edit", R"({"side":"left","request":{"action":"cells","row":1,"col":1,"count":1,)"
                                   R"("values":[[{"value":"张三丰","kind":"text"}]],"version":0}})");
  ASSERT_NE(edited.find(R"("version":1,"dirty":true,"undo":1,"redo":0})"), std::string::npos) << edited;
  std::string p = run("page", page_args("left", true, "diff"));
  EXPECT_EQ(total_of(p), 4u);  // plain rows of the working copy
  EXPECT_EQ(count_of(p, R"("status":"same","fields":[],"label":"")"), 4u);
  EXPECT_EQ(run("navigate", nav(-1, "next")), "ok:null");
  EXPECT_EQ(run("detail", R"({"index":0})"), "err:请先重新对比");
  // read_row checks the version before the row.
  EXPECT_EQ(run("read_row", R"({"side":"left","row":99,"version":0})"), "err:工作副本已变化，请重新选择记录");
  EXPECT_EQ(run("read_row", R"({"side":"left","row":99,"version":1})"), "err:行不存在");
  EXPECT_EQ(run("read_row", R"({"side":"right","row":0,"version":0})").substr(0, 27),
            R"(ok:{"source":0,"cells":[{"v)");
  EXPECT_EQ(run("read_row", R"({"side":"middle","row":0,"version":0})"), "err:请先打开文件");
}

TEST_F(WorkspaceTest, OutsideChangesAreDetectedAndRefused) {
  EXPECT_EQ(run("changed_sources"), "ok:[]");
  std::string original;
  {
    std::ifstream in(dir / "right.xlsx", std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  write_sheet(dir / "right.xlsx", {{"编号"}, {"X"}});
  std::string changes = run("changed_sources");
  EXPECT_EQ(changes.substr(0, 26), R"(ok:[{"side":"right","finge)");
  std::string refused = run("run_compare", compare_rules("position"));
  EXPECT_EQ(refused, "err:源文件 right.xlsx 已被外部修改，请先另存编辑数据，再重新打开源文件");
  {
    std::ofstream out(dir / "right.xlsx", std::ios::binary | std::ios::trunc);
    out << original;  // the same bytes again: no change
  }
  EXPECT_EQ(run("changed_sources"), "ok:[]");
  std::filesystem::remove(dir / "right.xlsx");
  std::string gone = run("changed_sources");
  EXPECT_EQ(gone.substr(0, 4), "err:");
  EXPECT_NE(gone, "err:");
}

// Both files are hashed at once; the answers still come left first.
TEST_F(WorkspaceTest, BothChangedSidesAreReportedLeftFirst) {
  write_sheet(dir / "left.xlsx", {{"编号"}, {"L"}});
  write_sheet(dir / "right.xlsx", {{"编号"}, {"R"}});
  std::string changes = run("changed_sources");
  ASSERT_EQ(changes.substr(0, 25), R"(ok:[{"side":"left","finge)");
  EXPECT_NE(changes.find(R"(},{"side":"right","fingerprint":")"), std::string::npos) << changes;
  EXPECT_EQ(run("run_compare", compare_rules("position")),
            "err:源文件 left.xlsx 已被外部修改，请先另存编辑数据，再重新打开源文件");
  std::filesystem::remove(dir / "left.xlsx");
  std::string gone = run("changed_sources");
  EXPECT_EQ(gone.substr(0, 4), "err:");
  EXPECT_EQ(run("run_compare", compare_rules("position")), gone);
}

TEST_F(WorkspaceTest, SwapReloadAndMeta) {
  ASSERT_EQ(run("run_compare", compare_rules("position")).substr(0, 3), "ok:");
  EXPECT_EQ(run("swap"), "ok:null");
  EXPECT_EQ(run("detail", R"({"index":0})"), "err:请先重新对比");
  std::string meta = run("get_meta", R"({"side":"left","header":0})");
  EXPECT_NE(meta.find(R"("name":"right.xlsx")"), std::string::npos);
  EXPECT_NE(meta.find(R"("headers":["编号","姓名","金额"])"), std::string::npos) << meta;
  EXPECT_NE(run("get_meta", R"({"side":"left","header":99})").find(R"("headers":["","",""])"),
            std::string::npos);
  EXPECT_EQ(run("get_meta", R"({"side":"up","header":1})"), "err:请先打开文件");
  EXPECT_EQ(run("reload_sources", R"({"sides":["left","nope"]})"), "err:文件尚未加载");
  EXPECT_EQ(run("reload_sources", R"({"sides":[]})"), "ok:null");

  // A failing reload changes nothing: the left side keeps its edits.
  ASSERT_EQ(run("edit", R"({"side":"left","request":["insertRows",0,0,1,[],0]})").substr(0, 3), "ok:");
  std::filesystem::remove(dir / "left.xlsx");  // now on the right side after the swap
  EXPECT_EQ(run("reload_sources", R"({"sides":["left","right"]})").substr(0, 4), "err:");
  EXPECT_NE(run("get_meta", R"({"side":"left","header":1})").find(R"("rows":5,)"), std::string::npos);
  EXPECT_EQ(run("reload_sources", R"({"sides":["left"]})"), "ok:null");
  EXPECT_NE(run("get_meta", R"({"side":"left","header":1})").find(R"("rows":4,)"), std::string::npos);
}

TEST_F(WorkspaceTest, RunCompareNeedsBothSides) {
  auto fresh = comparison::default_app_state();
  commands::App other{*fresh, app.resource_dir, runtime};
  EXPECT_EQ(dispatch(other, "run_compare", compare_rules("position")), "err:请选择左侧文件");
  EXPECT_EQ(dispatch(other, "page", page_args("left", false)), "err:请先打开文件");
  EXPECT_EQ(dispatch(other, "changed_sources", ""), "ok:[]");
}

// A cancel is answered at once although the comparison holds the workspace lock; the comparison then
// ends with the cancel message and the earlier result stays in place.
TEST_F(WorkspaceTest, CancelDuringAComparisonKeepsTheOldResult) {
  ASSERT_EQ(run("run_compare", compare_rules("position")).substr(0, 3), "ok:");

  // Shared with the reply, which may still be finishing on a runtime thread when the test goes on.
  struct Answers {
    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> compared;
  };
  auto answers = std::make_shared<Answers>();
  auto guard = std::make_unique<Result<platform::PoisonableMutex<comparison::Workspace>::Guard>>(
      state->workspace.lock());  // the comparison's job waits for this lock
  commands::Call call;
  call.name = "run_compare";
  call.args = compare_rules("position");
  call.reply = [answers](bool ok, std::string payload) {
    {
      std::lock_guard<std::mutex> l(answers->mutex);
      answers->order.push_back(std::string(ok ? "ok:" : "err:") + payload);
    }
    answers->compared.set_value();
  };
  // The task clears the flag just before it hands the job over: set it first, and cancel only once
  // it has been cleared, so the cancel is the one the waiting comparison sees.
  state->cancel_requested.store(true);
  ASSERT_TRUE(commands::dispatch_command(app, call));
  while (state->cancel_requested.load()) std::this_thread::yield();
  std::string cancelled = run("cancel");
  {
    std::lock_guard<std::mutex> l(answers->mutex);
    answers->order.push_back("cancel " + cancelled);
  }
  guard.reset();
  answers->compared.get_future().wait();
  {
    // Released before the next command: that one takes the workspace lock, which was held above
    // while this mutex was taken.
    std::lock_guard<std::mutex> l(answers->mutex);
    ASSERT_EQ(answers->order.size(), 2u);
    EXPECT_EQ(answers->order[0], "cancel ok:null");
    EXPECT_EQ(answers->order[1], "err:任务已取消");
  }
  EXPECT_EQ(run("detail", R"({"index":2})").substr(0, 12), R"(ok:{"left":2)");
}

// The cells of a loaded sheet live in 2 MiB blocks shared by reference count: one per array carved
// from a block, and one held by the thread that carves from it. Sheets loaded and reloaded on the
// blocking pool's threads, edited and swapped: once the state and the pool are gone, every block they
// made is freed, so none is kept by a count that never returns to zero.
TEST(SlotBlocks, EveryBlockIsFreedOnceTheStateAndThePoolAreGone) {
  const size_t before = engine::detail::slot_blocks_held();
  size_t during = 0;
  std::thread([&] {
    TempDir dir;
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < 4000; ++r) {
      rows.emplace_back();
      for (int c = 0; c < 24; ++c) rows.back().push_back(std::to_string(r * 24 + c));
    }
    write_sheet(dir / "l.xlsx", rows);
    write_sheet(dir / "r.xlsx", rows);
    auto state = comparison::default_app_state();
    platform::TaskRuntime runtime;
    commands::App app{*state, [] { return Result<std::filesystem::path>(std::filesystem::path(".")); },
                      runtime};
    auto load = [&](const char* side, const std::filesystem::path& path) {
      return dispatch(app, "load_book", "{\"side\":" + q(side) + ",\"path\":" + q(path.string()) + "}");
    };
    ASSERT_EQ(load("left", dir / "l.xlsx").substr(0, 3), "ok:");
    ASSERT_EQ(load("right", dir / "r.xlsx").substr(0, 3), "ok:");
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(dispatch(app, "reload_sources", R"({"sides":["left","right"]})"), "ok:null");
      const std::string meta = dispatch(app, "get_meta", R"({"side":"left","header":1})");
      const uint64_t version = std::stoull(meta_field(meta, "version"));
      ASSERT_EQ(
          dispatch(app, "edit", edit_request("left", "insertRows", 1, 0, 2, "[]", version)).substr(0, 3),
          "ok:");
      ASSERT_EQ(dispatch(app, "swap", "{}"), "ok:null");
      ASSERT_EQ(dispatch(app, "swap", "{}"), "ok:null");
    }
    during = engine::detail::slot_blocks_held();
  }).join();
  EXPECT_GT(during, before + 1);
  EXPECT_EQ(engine::detail::slot_blocks_held(), before);
}

}  // namespace
}  // namespace qd::test
