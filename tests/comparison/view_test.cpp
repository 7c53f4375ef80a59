// Result views through the real dispatcher: the page index and its lock, poisoned state, column
// windows at the edges, navigation answered from a cached list, set-mode count differences.
#include <thread>

#include "harness.h"

namespace qd::test {
namespace {

// Set mode compares the same column on both sides here.
std::string rules(const std::string& mode, const std::string& mappings = "[]", uint64_t column = 0) {
  return compare_rules(mode, mappings, column, column);
}

std::string page_args(const std::string& side, bool aligned, const std::string& filter,
                      const std::string& search, const std::string& start = "0",
                      const std::string& count = "50", const std::string& col = "0",
                      const std::string& cols = "80", const std::string& frozen = "null") {
  return "{\"side\":" + q(side) + ",\"start\":" + start + ",\"count\":" + count + ",\"columnStart\":" + col +
         ",\"columnCount\":" + cols + ",\"aligned\":" + (aligned ? "true" : "false") +
         ",\"filter\":" + q(filter) + ",\"search\":" + q(search) + ",\"frozenRows\":" + frozen + "}";
}

std::string nav(int64_t current, const std::string& direction, const std::string& filter = "all",
                const std::string& search = "", const std::string& frozen = "null") {
  return "{\"current\":" + std::to_string(current) + ",\"direction\":" + q(direction) +
         ",\"filter\":" + q(filter) + ",\"search\":" + q(search) + ",\"frozenRows\":" + frozen + "}";
}

const std::string kMax = "18446744073709551615";

size_t total_of_page(const std::string& answer) {
  auto at = answer.find("\"total\":");
  return at == std::string::npos ? SIZE_MAX : std::stoul(answer.substr(at + 8));
}

class ViewTest : public CommandTest {
 protected:
  void SetUp() override {
    write_sheet(dir / "l.xlsx",
                {{"编号", "名称", "金额"}, {"A1", "Apple", "1"}, {"A2", "Pear", "2"}, {"A3", "Plum", "3"}});
    write_sheet(dir / "r.xlsx", {{"编号", "名称", "金额"}, {"A1", "apple", "1"}, {"A2", "Pear", "5"}});
    ASSERT_EQ(load("left", dir / "l.xlsx").substr(0, 3), "ok:");
    ASSERT_EQ(load("right", dir / "r.xlsx").substr(0, 3), "ok:");
    ASSERT_EQ(run("run_compare", rules("position")).substr(0, 3), "ok:");
  }
  size_t index_entries() {
    auto ws = state->workspace.lock();  // lock order: the page index only inside the workspace lock
    auto index = state->page_index.lock();
    return (*index)->lists.size();
  }
  size_t difference_lists() {
    auto ws = state->workspace.lock();
    auto index = state->page_index.lock();
    return (*index)->differences.size();
  }
  // Poisons a lock the way an unexpected failure inside an operation does.
  template <class M>
  static void poison(M& mutex) {
    try {
      auto guard = mutex.lock();
      throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
  }
};

TEST_F(ViewTest, PageIndexHoldsEightListsAndEveryComparisonEmptiesIt) {
  for (int k = 0; k < 8; ++k)
    ASSERT_EQ(run("page", page_args("left", true, "all", "p" + std::to_string(k))).substr(0, 3), "ok:");
  EXPECT_EQ(index_entries(), 8u);
  run("page", page_args("left", true, "all", "p0"));  // a known key adds nothing
  EXPECT_EQ(index_entries(), 8u);
  run("page", page_args("left", true, "all", "ninth"));
  EXPECT_EQ(index_entries(), 1u);
  // The frozen-row count is part of the key, limited to 5 first.
  run("page", page_args("left", true, "all", "ninth", "0", "50", "0", "80", "9"));
  run("page", page_args("left", true, "all", "ninth", "0", "50", "0", "80", "5"));
  EXPECT_EQ(index_entries(), 2u);
  // Navigation reads the page lists but never adds one; a plain page never touches the index.
  run("navigate", nav(-1, "next", "diff", "new key"));
  run("page", page_args("left", false, "all", "plain"));
  EXPECT_EQ(index_entries(), 2u);
  ASSERT_EQ(run("run_compare", rules("position")).substr(0, 3), "ok:");
  EXPECT_EQ(index_entries(), 0u);
}

TEST_F(ViewTest, NavigationAnswersTheSameFromACachedList) {
  struct Case {
    int64_t current;
    const char* direction;
    const char* filter;
    const char* search;
    const char* frozen;
  } cases[] = {
      {-1, "next", "all", "", "null"}, {0, "next", "all", "", "null"},   {2, "next", "all", "", "null"},
      {-1, "prev", "all", "", "null"}, {0, "prev", "all", "", "null"},   {9, "prev", "all", "", "null"},
      {5, "first", "all", "", "null"}, {-7, "last", "all", "", "null"},  {-1, "next", "diff", "p", "null"},
      {0, "prev", "diff", "P", "2"},   {-1, "next", "same", "", "null"}, {0, "other", "all", "a", "0"}};
  for (const auto& c : cases) {
    std::string fresh = run("navigate", nav(c.current, c.direction, c.filter, c.search, c.frozen));
    ASSERT_EQ(
        run("page", page_args("left", true, c.filter, c.search, "0", "1", "0", "1", c.frozen)).substr(0, 3),
        "ok:");
    EXPECT_EQ(run("navigate", nav(c.current, c.direction, c.filter, c.search, c.frozen)), fresh)
        << c.current << " " << c.direction << " " << c.filter << " " << c.search;
  }
  // Positions are those of the aligned list: rows 1 and 2 differ, so with "diff" they are 0 and 1.
  EXPECT_EQ(run("navigate", nav(-1, "next")), "ok:1");
  EXPECT_EQ(run("navigate", nav(-1, "last", "diff")), "ok:2");
  EXPECT_EQ(run("navigate", nav(1, "next", "diff")), "ok:2");
  EXPECT_EQ(run("navigate", nav(2, "next", "diff")), "ok:0");
}

TEST_F(ViewTest, DifferencePositionsAreKeptPerViewAndDroppedByEveryComparison) {
  EXPECT_EQ(run("navigate", nav(1, "next")), "ok:2");
  EXPECT_EQ(difference_lists(), 1u);
  for (int k = 0; k < 8; ++k) run("navigate", nav(-1, "next", "all", "k" + std::to_string(k)));
  EXPECT_EQ(difference_lists(), 1u);  // the ninth key emptied the eight before it
  // Right row 2 now equals the left one: after the next comparison the kept positions must not answer.
  ASSERT_EQ(run("edit", edit_request("right", "cells", 2, 2, 1, "[[" + cell_json("2", "number") + "]]", 0))
                .substr(0, 3),
            "ok:");
  EXPECT_EQ(run("navigate", nav(1, "next")), "ok:null");  // the result is no longer current
  ASSERT_EQ(run("run_compare", rules("position")).substr(0, 3), "ok:");
  EXPECT_EQ(difference_lists(), 0u);
  EXPECT_EQ(run("navigate", nav(1, "next")), "ok:3");
  EXPECT_EQ(run("navigate", nav(3, "prev")), "ok:1");
  EXPECT_EQ(run("navigate", nav(1, "prev")), "ok:3");
}

// An optional argument that is absent, null, or under a key differing in case is none.
TEST_F(ViewTest, OptionalFrozenRowsForms) {
  const std::string base =
      R"({"side":"left","start":0,"count":9,"columnStart":0,"columnCount":1,"aligned":true,)"
      R"("filter":"all","search":"")";
  struct Case {
    const char* extra;
    size_t total;
  } cases[] = {{"", 4},
               {R"(,"frozenRows":null)", 4},
               {R"(,"frozenrows":2)", 4},
               {R"(,"FrozenRows":2)", 4},
               {R"(,"frozenRows":2)", 2},
               {R"(,"frozenRows":0)", 4},
               {R"(,"frozenRows":99)", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(total_of_page(run("page", base + c.extra + "}")), c.total) << c.extra;
    EXPECT_EQ(run("navigate", std::string(R"({"current":-1,"direction":"first","filter":"all","search":"")") +
                                  c.extra + "}"),
              c.total == 4   ? "ok:1"
              : c.total == 2 ? "ok:0"
                             : "ok:null")
        << c.extra;
  }
  EXPECT_EQ(run("page", base + R"(,"frozenRows":-1})").substr(0, 40),
            "err:invalid args `frozenRows` for comman");
}

TEST_F(ViewTest, ColumnWindowsAndStartsAtTheEdges) {
  struct Case {
    bool aligned;
    std::string start, count, col, cols;
    std::string want;
  } cases[] = {
      // A window past the last column, and sums that would overflow, select nothing.
      {false, "0", "1", "3", "80", R"({"total":4,"rows":[{"index":0,"row":0,"source":0,"cells":[],)"},
      {false, "0", "1", kMax, kMax, R"({"total":4,"rows":[{"index":0,"row":0,"source":0,"cells":[],)"},
      {false, kMax, kMax, "0", "80", R"({"total":4,"rows":[]})"},
      {true, kMax, "1", "0", "80", R"({"total":4,"rows":[]})"},
      {false, "3", "5", "2", kMax,
       R"({"total":4,"rows":[{"index":3,"row":3,"source":3,"cells":[{"value":"3","kind":"number","formula":null}],)"},
      // The right side has no row 3: an aligned page shows one empty cell per column of the window.
      {true, "3", "1", "1", "2", ""},
  };
  for (const auto& c : cases) {
    std::string side = c.want.empty() ? "right" : "left";
    std::string p = run("page", page_args(side, c.aligned, "all", "", c.start, c.count, c.col, c.cols));
    if (c.want.empty()) {
      EXPECT_EQ(p,
                R"(ok:{"total":4,"rows":[{"index":3,"row":null,"source":null,"cells":[{"value":"","kind":)"
                R"("empty","formula":null},{"value":"","kind":"empty","formula":null}],"status":"modified",)"
                R"("fields":[0,1,2],"label":"第 4 行 · "}]})");
    } else {
      EXPECT_EQ(p.substr(0, 3 + c.want.size()), "ok:" + c.want) << c.start << " " << c.col << " " << c.cols;
    }
  }
  // A window that starts past the last column gives the placeholder no cells either.
  EXPECT_NE(run("page", page_args("right", true, "all", "", "3", "1", "7", "2"))
                .find(R"("row":null,"source":null,"cells":[],)"),
            std::string::npos);
}

TEST_F(ViewTest, APoisonedPageIndexFailsOnlyWhatNeedsIt) {
  std::string before = run("page", page_args("left", true, "diff", ""));
  poison(state->page_index);
  EXPECT_EQ(run("page", page_args("left", true, "diff", "")), "err:分页索引不可用");
  EXPECT_EQ(run("run_compare", rules("position")), "err:分页索引不可用");
  // The previous result stays current; what does not need the index still answers.
  EXPECT_EQ(run("detail", R"({"index":1})").substr(0, 13), R"(ok:{"left":1,)");
  EXPECT_EQ(run("navigate", nav(-1, "next", "diff")), "ok:0");
  EXPECT_EQ(run("page", page_args("left", false, "diff", "")).substr(0, 13), R"(ok:{"total":4)");
  EXPECT_EQ(before.substr(0, 13), R"(ok:{"total":3)");
}

TEST_F(ViewTest, APoisonedWorkspaceRefusesEverySpreadsheetCommandButCancel) {
  poison(state->workspace);
  const std::pair<const char*, std::string> calls[] = {
      {"get_meta", R"({"side":"left","header":1})"},
      {"page", page_args("left", false, "all", "")},
      {"navigate", nav(-1, "next")},
      {"detail", R"({"index":0})"},
      {"read_row", R"({"side":"left","row":0,"version":0})"},
      {"edit", R"({"side":"left","request":["undo",0,0,0,[],0]})"},
      {"swap", ""},
      {"run_compare", rules("position")},
      {"changed_sources", ""},
      {"reload_sources", R"({"sides":[]})"},
      {"load_book", "{\"side\":\"left\",\"path\":" + q((dir / "l.xlsx").string()) + "}"},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(run(name, args), "err:状态不可用") << name;
  EXPECT_EQ(run("cancel"), "ok:null");
}

TEST_F(ViewTest, SetModeNavigationStopsAtCountDifferences) {
  write_sheet(dir / "sl.xlsx", {{"名称"}, {"x"}, {"x"}, {"y"}});
  write_sheet(dir / "sr.xlsx", {{"名称"}, {"x"}, {"y"}});
  ASSERT_EQ(load("left", dir / "sl.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(load("right", dir / "sr.xlsx").substr(0, 3), "ok:");
  std::string summary = run("run_compare", rules("set"));
  ASSERT_EQ(summary.substr(0, 3), "ok:") << summary;
  // Both values are "same"; "x" occurs twice on the left and once on the right.
  std::string all = run("page", page_args("left", true, "all", ""));
  EXPECT_NE(all.find(R"("status":"same","fields":[],"label":"x · 左 2 次 · 右 1 次 · 差额 -1"},{"index":1,)"),
            std::string::npos)
      << all;
  EXPECT_EQ(total_of_page(run("page", page_args("left", true, "count", ""))), 1u);
  EXPECT_EQ(run("navigate", nav(-1, "next")), "ok:0");
  EXPECT_EQ(run("navigate", nav(0, "next")), "ok:0");  // the only stop: wraps to itself
  EXPECT_EQ(run("navigate", nav(0, "prev", "same")), "ok:0");
  EXPECT_EQ(run("navigate", nav(-1, "next", "all", "y")), "ok:null");  // "y" has equal counts
}

// A side under another name is stored as given; an aligned page of it reads the right-hand row indexes
// in its own working copy, and rows it does not have come out as empty cells rather than a fault.
TEST_F(ViewTest, ASideUnderAnotherName) {
  write_sheet(dir / "m.xlsx", {{"编号"}, {"Z9"}});
  ASSERT_EQ(load("middle", dir / "m.xlsx").substr(0, 3), "ok:");
  EXPECT_EQ(run("detail", R"({"index":0})"), "err:请先重新对比");  // any load discards the result
  ASSERT_EQ(run("run_compare", rules("position")).substr(0, 3), "ok:");
  std::string p = run("page", page_args("middle", true, "all", "", "0", "9", "0", "1"));
  EXPECT_NE(
      p.find(R"({"index":2,"row":2,"source":null,"cells":[{"value":"","kind":"empty","formula":null}],)"),
      std::string::npos)
      << p;
  EXPECT_EQ(run("reload_sources", R"({"sides":["middle","middle","left"]})"), "ok:null");
  EXPECT_NE(run("get_meta", R"({"side":"middle","header":2})").find(R"("headers":["Z9"])"),
            std::string::npos);
}

// A result large enough for the search to be split across threads answers exactly the rows, in order,
// that a row-by-row scan finds.
TEST_F(CommandTest, ALargeSearchedResultKeepsItsOrder) {
  constexpr size_t kRows = 70000;
  std::vector<std::vector<std::string>> left{{"名称"}}, right{{"名称"}};
  for (size_t i = 1; i < kRows; ++i) {
    left.push_back({"Row" + std::to_string(i)});
    right.push_back({(i % 3 ? "Row" : "ROW") + std::to_string(i)});
  }
  write_sheet(dir / "bl.xlsx", left);
  write_sheet(dir / "br.xlsx", right);
  ASSERT_EQ(load("left", dir / "bl.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(load("right", dir / "br.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(run("run_compare", rules("position")).substr(0, 3), "ok:");
  for (const char* filter : {"all", "diff"}) {
    std::vector<size_t> want;
    for (size_t i = 1; i < kRows; ++i) {
      std::string digits = std::to_string(i);
      if (digits.rfind("5", 0) == 0 && (std::string(filter) == "all" || i % 3 == 0)) want.push_back(i);
    }
    std::string p = run("page", page_args("left", true, filter, "W5", "0", "200", "0", "1"));
    ASSERT_EQ(total_of_page(p), want.size()) << filter;
    std::vector<size_t> got;
    for (size_t at = p.find("{\"index\":"); at != std::string::npos; at = p.find("{\"index\":", at + 1))
      got.push_back(std::stoul(p.substr(at + 9)));
    EXPECT_EQ(got, std::vector<size_t>(want.begin(), want.begin() + std::min<size_t>(200, want.size())))
        << filter;
    std::string tail =
        run("page", page_args("left", true, filter, "W5", std::to_string(want.size() - 1), "5"));
    EXPECT_NE(tail.find("{\"index\":" + std::to_string(want.back()) + ","), std::string::npos) << filter;
  }
}

}  // namespace
}  // namespace qd::test
