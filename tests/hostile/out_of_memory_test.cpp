// Running out of memory inside an edit: every allocation of the edit is made to fail in turn, and each
// failure must answer a message and keep the workspace lock usable; a failure before the change leaves
// the working copy exactly as it was, one while building the answer leaves the whole change in it.
#include <atomic>
#include <new>

#include "comparison/commands.h"
#include "comparison/harness.h"
#include "hostile/allocation_hook.h"
#include "records/records_json.h"
#include "workbook_io/internal/sheet_reader.h"
#include "workbook_io/save.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::test {
namespace {

records::EditRequest request(const std::string& action, size_t row, size_t col, size_t count,
                             std::vector<std::vector<records::Cell>> values = {}) {
  records::EditRequest r;
  r.action = action;
  r.row = row;
  r.col = col;
  r.count = count;
  r.values = std::move(values);
  return r;
}

class OutOfMemory : public CommandTest {
 protected:
  // Everything a user can see of the left side.
  std::string snapshot() {
    return run("get_meta", "{\"side\":\"left\",\"header\":1}") +
           run("page",
               "{\"side\":\"left\",\"start\":0,\"count\":50,\"columnStart\":0,\"columnCount\":50,"
               "\"aligned\":false,\"filter\":\"all\",\"search\":\"\"}");
  }
};

TEST_F(OutOfMemory, AFailedAllocationInAnEditChangesNothingAndKeepsTheSession) {
  write_sheet(dir / "l.xlsx", {{"a", "b", "c"}, {"1", "2", "3"}, {"4", "5", "6"}});
  ASSERT_EQ(load("left", dir / "l.xlsx").substr(0, 3), "ok:");
  records::Cell x{"x", "text", std::nullopt}, y{"12.5", "number", std::nullopt};
  const std::vector<records::EditRequest> edits = {
      request("cells", 1, 0, 0, {{x, y}, {y, x}}),
      request("insertRows", 1, 0, 2),
      request("insertCols", 1, 0, 2),
      request("deleteRows", 0, 0, 1),
      request("deleteCols", 0, 0, 1),
      request("undo", 0, 0, 0),
      request("redo", 0, 0, 0),
  };
  uint64_t version = 0;
  for (auto req : edits) {
    SCOPED_TRACE(req.action);
    req.version = version;
    const std::string before = snapshot();
    bool applied = false;
    int failures = 0;
    for (long k = 1; k < 100000 && !applied; ++k) {
      fail_countdown = k;
      Result<records::Meta> r = err("");
      try {
        r = comparison::edit(*state, "left", req);
      } catch (const std::bad_alloc&) {
        fail_countdown = 0;
        FAIL() << "allocation " << k << " escaped the edit";
      }
      bool failed_here = fail_countdown == 0;
      fail_countdown = 0;
      if (r.ok()) {
        applied = true;
        version = r->version;
        EXPECT_NE(snapshot(), before);
        break;
      }
      ASSERT_TRUE(failed_here) << r.error();
      ++failures;
      if (r.error().rfind("编辑已完成", 0) == 0) {
        // Only the answer could not be built: the edit is in the copy, whole, and says so.
        std::string meta = run("get_meta", "{\"side\":\"left\",\"header\":1}");
        ASSERT_EQ(meta_field(meta, "version"), std::to_string(version + 1)) << meta;
        version += 1;
        applied = true;
        break;
      }
      EXPECT_EQ(r.error(), "内存不足，本次编辑未提交；此前的编辑都已保留") << k;
      ASSERT_EQ(snapshot(), before) << "allocation " << k;
    }
    EXPECT_TRUE(applied);
    EXPECT_GT(failures, 0) << "no allocation of the edit was made to fail";
  }
  EXPECT_EQ(version, edits.size());
}

// Running out of memory at each allocation of a load in turn, in the workbook's own parts (package
// and workbook relationships, workbook, styles, shared strings) as in its sheet: the load fails with a
// message or the exception, and the side holds the book it held before. Under the
// sanitizer build's leak check, anything a failed load did not free (a parser of one of the parts)
// fails the test program.
TEST_F(OutOfMemory, AFailedLoadKeepsTheSideAndFreesWhatItMade) {
  const std::string strings =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>名称</t></si>"
      "<si><t>数量</t></si></sst>";
  const std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"1\">"
      "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts><cellXfs count=\"2\"><xf "
      "numFmtId=\"0\"/>"
      "<xf numFmtId=\"164\"/></cellXfs></styleSheet>";
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45292</v></c><c r=\"B2\"><f>A2+1</f><v>45293</v></c></row>";
  write_xlsx(dir / "parts.xlsx",
             minimal_workbook(sheet_xml(rows, "<mergeCells><mergeCell ref=\"A3:B3\"/></mergeCells>"), strings,
                              styles));
  write_sheet(dir / "before.xlsx", {{"旧"}});
  ASSERT_EQ(load("left", dir / "before.xlsx").substr(0, 3), "ok:");
  const std::string before = snapshot();
  const std::string path = (dir / "parts.xlsx").string();
  int failures = 0;
  bool loaded = false;
  for (long k = 1; k < 100000 && !loaded; ++k) {
    Result<records::Meta> r = err("");
    fail_any_countdown = k;
    try {
      r = comparison::load_book(*state, "left", path, std::nullopt);
    } catch (const std::bad_alloc&) {
      r = err("thrown");
    }
    const bool failed_here = fail_any_countdown.exchange(0) <= 0;
    if (r.ok()) {
      EXPECT_EQ(r->rows, 3u) << k;
      if (!failed_here) {
        loaded = true;
        break;
      }
      // The failed allocation was one the load could do without: the side goes back to the old book.
      ASSERT_EQ(load("left", dir / "before.xlsx").substr(0, 3), "ok:");
      continue;
    }
    ASSERT_TRUE(failed_here) << r.error();
    ++failures;
    ASSERT_EQ(snapshot(), before) << "allocation " << k << ": " << r.error();
  }
  EXPECT_TRUE(loaded);
  EXPECT_GT(failures, 0);
}

// Running out of memory on any thread of a load or a save, the helper threads of the reader and the
// writer included: each allocation in turn is made to fail, wherever it is made. The call then fails
// with a message or with the exception, which the blocking pool answers with; the process goes on, and
// a failed save leaves neither the target nor a temporary file.
TEST(OutOfMemoryOnAnyThread, LoadsAndSavesFailWithoutEndingTheProgram) {
  TempDir dir;
  std::vector<std::vector<std::string>> rows = {{"名称", "数量", "日期"}};
  for (int r = 1; r <= 400; ++r)
    rows.push_back({"行" + std::to_string(r), std::to_string(r), "=B" + std::to_string(r)});
  write_sheet(dir / "book.xlsx", rows);
  // Small pieces, parsed on several threads.
  workbook_io::internal::set_reader_tuning(4, 2048);
  struct Restore {
    ~Restore() {
      fail_any_countdown = 0;
      workbook_io::internal::set_reader_tuning(0, 0);
    }
  } restore;

  auto load = [&] { return workbook_io::load_xlsx_sheet((dir / "book.xlsx").string(), std::nullopt); };
  auto save = [&](const workbook_io::Book& book, const std::filesystem::path& target) -> Result<void> {
    workbook_io::Workbook wb;
    auto sheet = wb.add_worksheet("S");
    if (!sheet) return std::move(sheet).take_error();
    for (size_t r = 0; r < book.sheet.row_count(); ++r) {
      for (size_t c = 0; c < book.sheet.column_count(); ++c) {
        QD_TRY(workbook_io::write_output_cell(**sheet, static_cast<uint32_t>(r), static_cast<uint16_t>(c),
                                              engine::cell_at(book.sheet, r, c)));
      }
    }
    std::atomic<bool> cancel{false};
    return workbook_io::save_workbook_atomic(wb, target, cancel);
  };
  auto whole = load();
  ASSERT_TRUE(whole.ok()) << whole.error();

  const std::filesystem::path out = dir / "out";
  std::filesystem::create_directory(out);
  for (const char* what : {"load", "save"}) {
    int failures = 0;
    bool done = false;
    for (long k = 1; k < 20000 && !done; k += 7) {
      const auto target = out / ("t" + std::to_string(k) + ".xlsx");
      bool thrown = false;
      Result<void> result;
      fail_any_countdown = k;
      try {
        if (std::string_view(what) == "load") {
          auto r = load();
          if (!r) result = std::move(r).take_error();
        } else {
          result = save(*whole, target);
        }
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      const bool failed_here = fail_any_countdown.exchange(0) <= 0;
      if (!failed_here) {
        ASSERT_TRUE(result.ok()) << what << " " << k << ": " << result.error();
        done = true;
        continue;
      }
      if (result.ok() && !thrown) {  // the failed allocation was one the call could do without
        std::filesystem::remove(target);
        continue;
      }
      ++failures;
      if (std::string_view(what) == "save") {
        EXPECT_FALSE(std::filesystem::exists(target)) << k;
        EXPECT_TRUE(std::filesystem::is_empty(out))
            << k << " "
            << (std::filesystem::is_empty(out) ? ""
                                               : std::filesystem::directory_iterator(out)->path().string());
      }
    }
    EXPECT_TRUE(done) << what;
    EXPECT_GT(failures, 0) << what;
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
  }
  auto again = load();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->sheet.row_count(), whole->sheet.row_count());
}

}  // namespace
}  // namespace qd::test
