// Size limits of a request checked while its arguments are read: an edit's block is checked cell by
// cell as it is read, a block far beyond the working copy is refused at its first cell outside the
// data without the rest being built, and every answer is the one the edit gives a request read whole;
// an exported sheet beyond the sheet limits ends the reading of the sheets, and is refused where the
// export would have refused it.
#include <string>

#include "comparison/harness.h"
#include "hostile/allocation_hook.h"
#include "link_export/sheet_rewrite.h"
#include "records/records_json.h"

namespace qd::test {
namespace {

// The `request` member of edit arguments built by `edit_request`.
std::string request_of(const std::string& args) {
  const std::string key = "\"request\":";
  size_t at = args.find(key) + key.size();
  return args.substr(at, args.size() - at - 1);
}

// What the edit answers for a request whose reading fails: the fault of the whole reader.
std::string reading_fault(const std::string& request) {
  json::Cursor c(request);
  auto r = records::edit_request_from_json(c);
  EXPECT_FALSE(r.ok()) << request;
  return r.ok() ? "" : "err:invalid args `request` for command `edit`: " + r.error();
}

// A block of rows × columns copies of one cell.
std::string block(size_t rows, size_t columns, const std::string& cell = cell_json("v")) {
  std::string row = "[";
  for (size_t j = 0; j < columns; ++j) row += (j ? "," : "") + cell;
  row += "]";
  std::string out = "[";
  for (size_t i = 0; i < rows; ++i) out += (i ? "," : "") + row;
  return out + "]";
}

class RequestLimits : public CommandTest {
 protected:
  void SetUp() override {
    // Three rows of four columns; D3 holds a formula.
    write_sheet(dir / "s.xlsx", {{"a", "b", "c", "d"}, {"1", "2", "3", "4"}, {"5", "6", "7", "=A3"}});
    ASSERT_EQ(load("left", dir / "s.xlsx").substr(0, 3), "ok:");
  }
  uint64_t version() {
    return std::stoull(meta_field(run("get_meta", "{\"side\":\"left\",\"header\":1}"), "version"));
  }
};

TEST_F(RequestLimits, EachLimitOfAnEditJustUnderAndJustOver) {
  const std::string outside = "err:粘贴超出当前数据区域，请先插入足够行列";
  std::string longest(32767, 'x');
  struct Case {
    const char* name;
    size_t row, col, count;
    std::string values;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"every row of the data", 0, 0, 1, block(3, 1), ""},
      {"one row more", 0, 0, 1, block(4, 1), outside},
      {"every column of the data", 0, 0, 1, block(1, 4), ""},
      {"one column more", 0, 0, 1, block(1, 5), outside},
      {"the last cell", 2, 2, 1, block(1, 1), ""},
      {"one past the last row, far down", 3, 0, 1, block(1, 1), outside},
      {"32,767 characters", 0, 0, 1, "[[" + cell_json(longest) + "]]", ""},
      {"32,768 characters", 0, 0, 1, "[[" + cell_json(longest + "y") + "]]", "err:单元格文本超过Excel上限"},
      {"count 10,000", 0, 0, 10000, block(1, 1), ""},
      {"count 10,001", 0, 0, 10001, block(1, 1), "err:单次结构操作最多10000行/列"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t before = version();
    std::string answer = run("edit", edit_request("left", "cells", c.row, c.col, c.count, c.values, before));
    if (c.refusal.empty()) {
      ASSERT_EQ(answer.substr(0, 3), "ok:") << answer;
      EXPECT_EQ(version(), before + 1);
    } else {
      EXPECT_EQ(answer, c.refusal);
      EXPECT_EQ(version(), before);
    }
  }
}

TEST_F(RequestLimits, FaultsOfTheArgumentsComeFirstAsWhenReadWhole) {
  const std::string bad = "{\"value\":5,\"kind\":\"text\"}";
  const std::string ok = cell_json("v");
  struct Case {
    const char* name;
    std::string args;
  } cases[] = {
      {"a stale version, the last cell malformed",
       edit_request("left", "cells", 0, 0, 1, "[[" + ok + "],[" + bad + "]]", 7)},
      {"no book, a malformed cell", edit_request("right", "cells", 0, 0, 1, "[[" + bad + "]]", 0)},
      {"an undo with a malformed cell", edit_request("left", "undo", 0, 0, 1, "[[" + bad + "]]", 0)},
      {"a malformed cell before one outside the data",
       edit_request("left", "cells", 0, 3, 1, "[[" + bad + "," + ok + "]]", 0)},
      {"a formula cell, then a malformed one",
       edit_request("left", "cells", 2, 3, 1, "[[" + ok + "],[" + bad + "]]", 0)},
      {"a number that is none, then a malformed cell",
       edit_request("left", "cells", 0, 0, 1, "[[" + cell_json("x", "number") + "," + bad + "]]", 0)},
      {"a row that is no list", edit_request("left", "cells", 0, 0, 1, "[[" + ok + "],7]", 0)},
      {"the block no list", edit_request("left", "cells", 0, 0, 1, "{}", 0)},
      {"a malformed block before a malformed version",
       "{\"side\":\"left\",\"request\":{\"action\":\"cells\",\"row\":0,\"col\":0,\"count\":1,\"values\":[[" +
           bad + "]],\"version\":\"x\"}}"},
      {"a malformed version before a malformed block",
       "{\"side\":\"left\",\"request\":{\"version\":\"x\",\"action\":\"cells\",\"row\":0,\"col\":0,\"count\":"
       "1,"
       "\"values\":[[" +
           bad + "]]}}"},
      {"a malformed block, then a missing field",
       "{\"side\":\"left\",\"request\":{\"action\":\"cells\",\"row\":0,\"col\":0,\"values\":[[" + bad +
           "]],\"version\":0}}"},
      {"the array form, too many elements after a malformed block",
       "{\"side\":\"left\",\"request\":[\"cells\",0,0,1,[[" + bad + "]],0,9]}"},
      {"the values twice",
       "{\"side\":\"left\",\"request\":{\"action\":\"cells\",\"row\":0,\"col\":0,\"count\":1,"
       "\"values\":[[" +
           bad + "]],\"values\":[],\"version\":0}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run("edit", c.args), reading_fault(request_of(c.args)));
  }
  EXPECT_EQ(version(), 0u);
}

TEST_F(RequestLimits, AReadingStopsAtTheFirstCellOutsideTheData) {
  // The cells after the refused one are not read: a fault among them no longer decides the answer.
  const std::string bad = "{\"value\":5,\"kind\":\"text\"}";
  EXPECT_EQ(run("edit", edit_request("left", "cells", 0, 3, 1,
                                     "[[" + cell_json("v") + "," + cell_json("w") + "," + bad + "]]", 0)),
            "err:粘贴超出当前数据区域，请先插入足够行列");
  EXPECT_EQ(run("edit", edit_request("left", "cells", 0, 0, 1,
                                     "[[" + cell_json(std::string(32768, 'x')) + "," + bad + "]]", 0)),
            "err:单元格文本超过Excel上限");
  EXPECT_EQ(version(), 0u);
}

TEST_F(RequestLimits, ABlockFarBeyondTheCopyIsRefusedWithoutBeingBuilt) {
  // 300 × 300 cells: built whole they would take far more than the bound below.
  const size_t side = 300;
  static_assert(sizeof(records::Cell) * 300 * 300 > 2 * 1024 * 1024);
  struct Case {
    const char* name;
    std::string args;
    std::string answer;
  } cases[] = {
      {"outside the data", edit_request("left", "cells", 0, 0, 1, block(side, side), 0),
       "err:粘贴超出当前数据区域，请先插入足够行列"},
      {"a value too long first",
       edit_request("left", "cells", 0, 0, 1,
                    "[[" + cell_json(std::string(40000, 'x')) + "]," + block(side, side).substr(1), 0),
       "err:单元格文本超过Excel上限"},
      // Refused before its block, which is read to check it as an argument but not kept.
      {"a stale version", edit_request("left", "cells", 0, 0, 1, block(side, side), 5),
       "err:工作副本版本已变化，请重试"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t text = c.args.size();
    ASSERT_GT(text, size_t{2} << 20);
    // The call's text is moved in, not copied, so the bytes counted are the edit's own.
    std::string answer;
    commands::Call call;
    call.name = "edit";
    call.args = std::move(c.args);
    call.reply = [&answer](bool ok, std::string payload) { answer = (ok ? "ok:" : "err:") + payload; };
    const size_t before = allocated_bytes;
    ASSERT_TRUE(commands::dispatch_command(app, call));  // a sync command: answered before it returns
    const size_t used = allocated_bytes - before;
    EXPECT_EQ(answer, c.answer);
    EXPECT_LT(used, size_t{256} << 10) << "bytes allocated for a request of " << text << " bytes";
  }
  EXPECT_EQ(version(), 0u);
}

// The `sheets` argument: one sheet per element of `sheets`, each "name", headers, rows (JSON texts).
struct SheetText {
  std::string name;
  std::string headers;
  std::string rows;
};
std::string sheets_json(const std::vector<SheetText>& sheets) {
  std::string out = "[";
  for (size_t i = 0; i < sheets.size(); ++i) {
    out += (i ? "," : "") + std::string("{\"name\":") + q(sheets[i].name) +
           ",\"headers\":" + sheets[i].headers + ",\"rows\":" + sheets[i].rows + "}";
  }
  return out + "]";
}

// A JSON list with one more element at its end.
std::string followed_by(const std::string& list, const std::string& element) {
  return list.substr(0, list.size() - 1) + "," + element + "]";
}

std::string texts(size_t n) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) out += i ? ",\"h\"" : "\"h\"";
  return out + "]";
}

std::string empty_rows(size_t n) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) out += i ? ",[]" : "[]";
  return out + "]";
}

TEST_F(RequestLimits, EachLimitOfAnExportedSheetJustUnderAndJustOver) {
  const std::string beyond = "err:结果超过Excel行列上限，请缩小数据范围";
  const SheetText fits{"S", "[]", "[]"};
  const std::string malformed = "{\"name\":5}";
  // The writer's own answer for a sheet name it refuses.
  const std::string bad_name =
      run("export_tables", "{\"path\":" + q((dir / "name.xlsx").string()) +
                               ",\"sources\":[],\"sheets\":" + sheets_json({{"a:b", "[]", "[]"}}) + "}");
  ASSERT_EQ(bad_name.substr(0, 4), "err:");
  struct Case {
    const char* name;
    std::string sheets;   // the text of the argument
    std::string refusal;  // empty: written
  } cases[] = {
      {"16,384 headers", sheets_json({{"S", texts(16384), "[]"}}), ""},
      {"16,385 headers", sheets_json({{"S", texts(16385), "[]"}}), beyond},
      {"a row of 16,384 cells", sheets_json({{"S", "[]", block(1, 16384)}}), ""},
      {"a row of 16,385 cells", sheets_json({{"S", "[]", block(1, 16385)}}), beyond},
      {"1,048,575 rows", sheets_json({{"S", "[]", empty_rows(1048575)}}), ""},
      {"1,048,576 rows", sheets_json({{"S", "[]", empty_rows(1048576)}}), beyond},
      // The sheets after one beyond the limits are not read: a fault among them no longer decides.
      {"a sheet beyond, then a malformed one",
       followed_by(sheets_json({fits, {"T", texts(16385), "[]"}}), malformed), beyond},
      {"rows beyond before the name", "[{\"rows\":" + block(1, 16385) + ",\"headers\":[],\"name\":\"S\"}]",
       beyond},
      // What comes before it still comes first.
      {"a name the writer refuses, then a sheet beyond",
       sheets_json({{"a:b", "[]", "[]"}, {"T", texts(16385), "[]"}}), bad_name},
      {"a malformed sheet, then one beyond",
       "[" + malformed + "," + sheets_json({{"T", texts(16385), "[]"}}).substr(1),
       "err:invalid args `sheets` for command `export_tables`: invalid type: integer 5, expected a string"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir / ("out" + std::to_string(n++) + ".xlsx");
    std::string answer =
        run("export_tables", "{\"path\":" + q(out.string()) + ",\"sources\":[],\"sheets\":" + c.sheets + "}");
    if (c.refusal.empty()) {
      EXPECT_EQ(answer, "ok:null");
      EXPECT_TRUE(std::filesystem::exists(out));
    } else {
      EXPECT_EQ(answer, c.refusal);
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
  // An existing target is refused before any sheet, as always.
  std::filesystem::path existing = dir / "out0.xlsx";
  EXPECT_EQ(run("export_tables", "{\"path\":" + q(existing.string()) + ",\"sources\":[],\"sheets\":" +
                                     sheets_json({{"T", texts(16385), "[]"}}) + "}"),
            "err:目标文件已存在，请另选文件名");
}

TEST_F(RequestLimits, AHelperSheetBeyondTheLimitsIsRefusedByTheLinkedCopy) {
  for (const auto& [text, beyond] :
       std::vector<std::pair<std::string, bool>>{{sheets_json({{"S", texts(16384), block(2, 3)}}), false},
                                                 {sheets_json({{"S", texts(16385), block(2, 3)}}), true},
                                                 {sheets_json({{"S", "[]", block(1, 16385)}}), true}}) {
    json::Cursor c(text);
    auto sheets = records::export_sheets_from_json(c);
    ASSERT_TRUE(sheets.ok()) << sheets.error();
    ASSERT_EQ(sheets->size(), 1u);
    EXPECT_EQ((*sheets)[0].beyond_sheet_limits, beyond);
    auto xml = link_export::write_helper_sheet((*sheets)[0]);
    if (beyond) {
      // Nothing of a sheet beyond the limits is kept.
      EXPECT_TRUE((*sheets)[0].headers.empty() && (*sheets)[0].rows.empty());
      EXPECT_EQ(xml.error(), "辅助表超过 Excel 行列上限");
    } else {
      EXPECT_TRUE(xml.ok()) << xml.error();
    }
  }
}

}  // namespace
}  // namespace qd::test
