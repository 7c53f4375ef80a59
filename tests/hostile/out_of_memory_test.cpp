// Running out of memory inside an edit: every allocation of the edit is made to fail in turn, and each
// failure must answer a message and keep the workspace lock usable; a failure before the change leaves
// the working copy exactly as it was, one while building the answer leaves the whole change in it.
#include <new>

#include "comparison/commands.h"
#include "comparison/harness.h"
#include "hostile/allocation_hook.h"
#include "records/records_json.h"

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
           run("page", "{\"side\":\"left\",\"start\":0,\"count\":50,\"columnStart\":0,\"columnCount\":50,"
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

}  // namespace
}  // namespace qd::test
