/*
 * Tests the sheet model built from a plain grid of cells (new_sheet_model) or from loader parts
 * (build_sheet_model), then read back through row, cell_at and view. Edits go through apply_edit,
 * which returns the inverse edit, or through push_undo, which applies an edit and keeps its
 * inverse so that undo and redo move it between two bounded stacks. Each application raises the
 * version, and dirty compares it with the saved version. Further cases cover row and column
 * splices, copies that must stay independent, text memory after many large edits, and rows whose
 * slots were made on other threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/sheet_builder.h"
#include "engine/sheet_model.h"

namespace qd::engine {
namespace {

using records::Cell;
using records::Column;
using records::Row;

// A number cell with no formula; formula_cell gives the same kind with a formula text.
Cell num(std::string v) {
  return Cell{std::move(v), "number", std::nullopt};
}
Cell formula_cell(std::string v, std::string f) {
  return Cell{std::move(v), "number", std::move(f)};
}

// Row 0 holds "a" and 1, row 1 holds "b" and 2, so edits here can be checked against known old
// values.
std::vector<std::vector<Cell>> grid_2x2() {
  return {{text_cell("a"), num("1")}, {text_cell("b"), num("2")}};
}

// Every row of the copy, as records.
std::vector<Row> all_rows(const SheetModel& m) {
  std::vector<Row> out;
  // Relies on row(r) being valid for every r below row_count.
  for (size_t r = 0; r < m.row_count(); ++r) out.push_back(m.row(r));
  return out;
}

// Even with no rows the model keeps one column, id 0 with source 0, so the next fresh id is 1.
TEST(NewSheetModel, EmptyGridHasOneColumnAndNoRows) {
  SheetModel m = new_sheet_model({});
  EXPECT_EQ(m.row_count(), 0u);
  ASSERT_EQ(m.columns().size(), 1u);
  EXPECT_EQ(m.columns()[0], (Column{0, 0}));
  EXPECT_EQ(m.next_column_id(), 1u);
  EXPECT_EQ(m.version(), 0u);
  EXPECT_FALSE(m.edited());
  EXPECT_FALSE(m.dirty());
}

TEST(NewSheetModel, RaggedRowsArePaddedToTheWidest) {
  // The widest row has 3 cells, so the one-cell row and the empty row are padded with empty cells
  // to 3, and columns get ids 0 to 2 with sources equal to their position.
  SheetModel m = new_sheet_model({{text_cell("x")}, {}, {num("1"), num("2"), formula_cell("3", "A3+B3")}});
  ASSERT_EQ(m.row_count(), 3u);
  ASSERT_EQ(m.column_count(), 3u);
  EXPECT_EQ(m.next_column_id(), 3u);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(m.columns()[c], (Column{c, static_cast<uint32_t>(c)}));
  EXPECT_EQ(m.row(0), (Row{0, {text_cell("x"), empty_cell(), empty_cell()}}));
  EXPECT_EQ(m.row(1), (Row{1, {empty_cell(), empty_cell(), empty_cell()}}));
  EXPECT_EQ(cell_at(m, 2, 2), formula_cell("3", "A3+B3"));
  // view gives the kind both as an enum and as the stored word, with value and formula as views.
  CellView v = m.view(2, 2);
  EXPECT_EQ(v.kind, CellKind::number);
  EXPECT_EQ(v.kind_text, "number");
  EXPECT_EQ(v.value, "3");
  EXPECT_EQ(v.formula, std::optional<std::string_view>("A3+B3"));
}

TEST(NewSheetModel, AllEmptyRowsStillHaveOneColumn) {
  SheetModel m = new_sheet_model({{}, {}});
  EXPECT_EQ(m.row_count(), 2u);
  EXPECT_EQ(m.column_count(), 1u);
  EXPECT_EQ(m.row(1), (Row{1, {empty_cell()}}));
}

TEST(CellAt, OutsideTheGridIsEmptyAndChangesNothing) {
  SheetModel m = new_sheet_model(grid_2x2());
  // SIZE_MAX as a row index must not wrap into the grid; reads outside it return an empty cell and
  // leave version and size as they were.
  for (auto [r, c] : {std::pair<size_t, size_t>{2, 0}, {0, 2}, {100, 100}, {SIZE_MAX, 0}}) {
    EXPECT_EQ(cell_at(m, r, c), empty_cell());
  }
  EXPECT_EQ(m.version(), 0u);
  EXPECT_EQ(m.row_count(), 2u);
}

TEST(CellStorage, KeepsEveryKindWordAndFormulaAsGiven) {
  const std::vector<Cell> cells = {
      empty_cell(),
      Cell{"", "empty", "SUM(A1:A2)"},
      Cell{"true", "bool", std::nullopt},
      Cell{"#N/A", "error", std::nullopt},
      Cell{"2024-01-01 00:00:00", "date", std::nullopt},
      Cell{"x", "strange", std::nullopt},
      Cell{"", "", std::nullopt},
      Cell{"v", "text", ""},
      text_cell(std::string(100000, 'z')),
      text_cell("衡镜"),
  };
  // A single row of ten cells: each must read back field for field, so an empty formula string
  // stays distinct from no formula and an unknown kind word is kept.
  SheetModel m = new_sheet_model({cells});
  for (size_t c = 0; c < cells.size(); ++c) EXPECT_EQ(cell_at(m, 0, c), cells[c]) << c;
  // The word "strange" maps to CellKind::other, yet kind_text still gives the word as stored.
  EXPECT_EQ(m.view(0, 5).kind, CellKind::other);
  EXPECT_EQ(m.view(0, 5).kind_text, "strange");
}

TEST(ApplyEdit, SetCellsReturnsTheInverseInOrder) {
  SheetModel m = new_sheet_model(grid_2x2());
  // The inverse holds the value each entry overwrote, in entry order: (0,1) had 1, then 9 after
  // the first write, and (1,0) had "b".
  SheetEdit inverse = apply_edit(m, SetCells{{{0, 1, num("9")}, {0, 1, num("10")}, {1, 0, empty_cell()}}});
  EXPECT_EQ(cell_at(m, 0, 1), num("10"));
  EXPECT_EQ(cell_at(m, 1, 0), empty_cell());
  ASSERT_TRUE(std::holds_alternative<SetCells>(inverse));
  EXPECT_EQ(std::get<SetCells>(inverse),
            (SetCells{{{0, 1, num("1")}, {0, 1, num("9")}, {1, 0, text_cell("b")}}}));
  // Applying the inverse (entries restore in order: the last write wins) gives the grid back.
  SetCells back = std::get<SetCells>(inverse);
  // Reversed, the writes are "b", then 9, then 1 at (0,1), so the oldest value is written last and
  // survives.
  std::reverse(back.entries.begin(), back.entries.end());
  apply_edit(m, back);
  EXPECT_EQ(all_rows(m), all_rows(new_sheet_model(grid_2x2())));
}

TEST(ApplyEdit, EveryApplicationRaisesTheVersionByOne) {
  SheetModel m = new_sheet_model(grid_2x2());
  // Writing a cell's own value still counts as an edit: version rises and the model is edited and
  // dirty.
  apply_edit(m, SetCells{{{0, 0, text_cell("a")}}});  // its own value written back
  EXPECT_EQ(m.version(), 1u);
  EXPECT_TRUE(m.edited());
  EXPECT_TRUE(m.dirty());
  push_undo(m, SetCells{{{0, 0, text_cell("c")}}});
  EXPECT_EQ(m.version(), 2u);
  ASSERT_TRUE(undo(m));
  EXPECT_EQ(m.version(), 3u);
  EXPECT_EQ(cell_at(m, 0, 0), text_cell("a"));
  ASSERT_TRUE(redo(m));
  EXPECT_EQ(m.version(), 4u);
  EXPECT_EQ(cell_at(m, 0, 0), text_cell("c"));
  // With the redo stack empty, redo returns false and the version stays at 4.
  EXPECT_FALSE(redo(m));
  EXPECT_EQ(m.version(), 4u);
  // dirty only compares version with the saved version; edited stays true once any edit was
  // applied.
  m.set_saved_version(4);
  EXPECT_FALSE(m.dirty());
  EXPECT_TRUE(m.edited());
}

TEST(PushUndo, KeepsAHundredEntriesAndANewChangeEmptiesRedo) {
  SheetModel m = new_sheet_model(grid_2x2());
  // Push i writes i to (0,1), so its inverse restores the value written by push i-1; push 1's
  // inverse, restoring the original 1, is the one dropped past kUndoLimit.
  for (int i = 1; i <= 101; ++i) push_undo(m, SetCells{{{0, 1, num(std::to_string(i))}}});
  ASSERT_EQ(m.undo_stack().size(), kUndoLimit);
  // The oldest entry (restoring "1" to the original value) was dropped: the first kept restores "1".
  EXPECT_EQ(std::get<SetCells>(m.undo_stack().front()), (SetCells{{{0, 1, num("1")}}}));
  // Undoing every kept entry ends at the value written by push 1, which was 1, and moves all of
  // them to redo.
  while (undo(m)) {
  }
  EXPECT_EQ(cell_at(m, 0, 1), num("1"));
  EXPECT_EQ(m.redo_stack().size(), kUndoLimit);
  push_undo(m, SetCells{{{1, 1, num("5")}}});
  EXPECT_TRUE(m.redo_stack().empty());
  EXPECT_EQ(m.undo_stack().size(), 1u);
  // 101 pushes, 100 undos and one more push, each raising the version by one, give 202.
  EXPECT_EQ(m.version(), 101u + 100u + 1u);
}

TEST(SpliceRows, DeletionUndoRestoresSourcesAndInsertedRowsHaveNone) {
  SheetModel m = new_sheet_model({{num("0")}, {num("1")}, {num("2")}});
  // Inserting at index 1 with nothing removed: the new row has no source, and the original row 1
  // moves to index 2 keeping source 1.
  push_undo(m, SpliceRows{1, 0, {Row{std::nullopt, {text_cell("new")}}}});
  EXPECT_EQ(m.row_count(), 4u);
  EXPECT_EQ(m.row_source(1), std::nullopt);
  EXPECT_EQ(m.row_source(2), 1u);
  // Removes the two rows at index 2, the original rows 1 and 2; the inverse re-inserts them at 2
  // with their sources.
  push_undo(m, SpliceRows{2, 2, {}});
  ASSERT_EQ(m.row_count(), 2u);
  EXPECT_EQ(m.row(1), (Row{std::nullopt, {text_cell("new")}}));
  const auto& inv = std::get<SpliceRows>(m.undo_stack().back());
  EXPECT_EQ(inv.start, 2u);
  EXPECT_EQ(inv.count, 0u);
  EXPECT_EQ(inv.rows, (std::vector<Row>{Row{1, {num("1")}}, Row{2, {num("2")}}}));
  ASSERT_TRUE(undo(m));
  EXPECT_EQ(all_rows(m), (std::vector<Row>{Row{0, {num("0")}}, Row{std::nullopt, {text_cell("new")}},
                                           Row{1, {num("1")}}, Row{2, {num("2")}}}));
  // The second undo removes the inserted row, leaving the loaded grid with its sources.
  ASSERT_TRUE(undo(m));
  EXPECT_EQ(all_rows(m), all_rows(new_sheet_model({{num("0")}, {num("1")}, {num("2")}})));
}

TEST(SpliceColumns, InsertedColumnsGetFreshIdsAndRedoneDeletionsKeepTheirs) {
  SheetModel m = new_sheet_model(grid_2x2());
  // The edit command gives new columns ids from next_column_id.
  push_undo(m, SpliceColumns{1, 0, {Column{m.next_column_id(), std::nullopt}}, {{text_cell("h")}}});
  EXPECT_EQ(m.columns(), (std::vector<Column>{{0, 0}, {2, std::nullopt}, {1, 1}}));
  EXPECT_EQ(m.row(0).cells, (std::vector<Cell>{text_cell("a"), text_cell("h"), num("1")}));
  EXPECT_EQ(m.row(1).cells, (std::vector<Cell>{text_cell("b"), empty_cell(), num("2")}));
  EXPECT_EQ(m.next_column_id(), 3u);
  ASSERT_TRUE(undo(m));
  EXPECT_EQ(m.columns(), (std::vector<Column>{{0, 0}, {1, 1}}));
  // Undo removes column 2 but next_column_id stays 3, so a later insert takes id 3 rather than
  // reusing 2.
  EXPECT_EQ(m.next_column_id(), 3u);  // never decreases
  push_undo(m, SpliceColumns{0, 0, {Column{m.next_column_id(), std::nullopt}}, {}});
  EXPECT_EQ(m.columns().front().id, 3u);
  // Delete the original first column, undo and redo the deletion.
  push_undo(m, SpliceColumns{1, 1, {}, {}});
  EXPECT_EQ(m.columns(), (std::vector<Column>{{3, std::nullopt}, {1, 1}}));
  ASSERT_TRUE(undo(m));
  EXPECT_EQ(m.columns(), (std::vector<Column>{{3, std::nullopt}, {0, 0}, {1, 1}}));
  EXPECT_EQ(m.row(0).cells, (std::vector<Cell>{empty_cell(), text_cell("a"), num("1")}));
  ASSERT_TRUE(redo(m));
  EXPECT_EQ(m.columns(), (std::vector<Column>{{3, std::nullopt}, {1, 1}}));
  ASSERT_TRUE(undo(m));
  EXPECT_EQ(m.columns()[1], (Column{0, 0}));
  EXPECT_EQ(cell_at(m, 1, 1), text_cell("b"));
}

TEST(SheetModelCopy, ACopyIsIndependentOfTheOriginal) {
  SheetModel a = new_sheet_model(grid_2x2());
  push_undo(a, SetCells{{{0, 0, text_cell("edited")}}});
  // b is copied after one edit, so both start from "edited" at (0,0); later edits on either must
  // not show in the other.
  SheetModel b = a;
  push_undo(b, SetCells{{{0, 0, text_cell("copy")}}});
  push_undo(a, SetCells{{{1, 0, text_cell("original")}}});
  EXPECT_EQ(cell_at(a, 0, 0), text_cell("edited"));
  EXPECT_EQ(cell_at(b, 0, 0), text_cell("copy"));
  EXPECT_EQ(cell_at(b, 1, 0), text_cell("b"));
  EXPECT_EQ(cell_at(a, 1, 0), text_cell("original"));
}

TEST(BuildSheetModel, PadsRowsAndNumbersThemBySheetPosition) {
  BlockPool pool;
  TextWriter w(pool);
  SheetParts parts;
  parts.rows.resize(3);
  // In these tests the last make_slot argument 0 gives no formula and 1 gives the first entry of
  // parts.formulas.
  parts.rows[0].cells = {make_slot(CellKind::text, w.add("top"), 0)};
  parts.formulas.push_back(w.add("A1&\"!\""));
  // Row 1 is left without slots and row 2 has two default slots before the number, so both are
  // padded to width 3.
  parts.rows[2].cells = {{}, {}, make_slot(CellKind::number, w.add("7"), 1)};
  parts.width = 3;
  // The pool's blocks move into the parts, so the texts the slots refer to live on in the built
  // model.
  parts.blocks = pool.take();
  parts.merges = {{0, 0, 0, 1}};
  SheetModel m = build_sheet_model(std::move(parts));
  EXPECT_EQ(m.row_count(), 3u);
  EXPECT_EQ(m.column_count(), 3u);
  EXPECT_EQ(m.row(0), (Row{0, {text_cell("top"), empty_cell(), empty_cell()}}));
  EXPECT_EQ(m.row(1), (Row{1, {empty_cell(), empty_cell(), empty_cell()}}));
  EXPECT_EQ(cell_at(m, 2, 2), formula_cell("7", "A1&\"!\""));
  EXPECT_EQ(m.merges().size(), 1u);
  EXPECT_EQ(m.next_column_id(), 3u);
  // An edit after loading must change only its own cell and leave the loaded text at (0,0)
  // readable.
  push_undo(m, SetCells{{{1, 1, text_cell("after")}}});
  EXPECT_EQ(cell_at(m, 1, 1), text_cell("after"));
  EXPECT_EQ(cell_at(m, 0, 0), text_cell("top"));
}

TEST(ColumnLetters, BijectiveBase26) {
  const std::pair<size_t, const char*> cases[] = {{0, "A"},   {25, "Z"},   {26, "AA"},   {27, "AB"},
                                                  {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (auto [i, s] : cases) EXPECT_EQ(column_letters(i), s) << i;
}

}  // namespace
}  // namespace qd::engine

namespace qd::engine {
namespace {

// Texts of old edits are freed: memory follows what the cells hold, not how often they were written,
// and every cell, formula and kind word reads back unchanged after the texts moved.
TEST(EditTexts, RepeatedEditsDoNotAccumulateMemory) {
  BlockPool pool;
  TextWriter w(pool);
  SheetParts parts;
  parts.rows.resize(2);
  // One text referred to by two cells, which must both read it back after the texts are moved.
  detail::TextRef shared = w.add("shared text");  // one text behind several cells, as the loader writes it
  parts.formulas.push_back(w.add("B1*2"));
  parts.rows[0].cells = {make_slot(CellKind::text, shared, 0), make_slot(CellKind::number, w.add("3"), 1)};
  parts.rows[1].cells = {make_slot(CellKind::text, shared, 0)};
  parts.width = 3;
  parts.blocks = pool.take();
  SheetModel m = build_sheet_model(std::move(parts));
  // An edit with its own kind word and a formula, both to survive the many edits that follow.
  push_undo(m, SetCells{{{1, 1, Cell{"x", "kind-of-its-own", std::string("A1")}}}});

  const std::string big(100 * 1024, 'z');
  SheetModel before_many;
  // Each edit writes about 100 KB to (1,2), so 3000 edits write roughly 300 MB in all.
  for (int i = 0; i < 3000; ++i) {
    std::string v = big + std::to_string(i);
    push_undo(m,
              SetCells{{{1, 2,
                         Cell{v, "text",
                              i % 2 ? std::optional<std::string>("C" + std::to_string(i)) : std::nullopt}}}});
    // The model as it stands after edit 2998, whose value ends in "2998" and has no formula since
    // 2998 is even.
    if (i == 2998) before_many = m;
  }
  // 300 MB were written; the copy holds one big text, the undo stack a hundred more as records.
  EXPECT_LT(m.memory_bytes(), size_t{200} << 20);
  EXPECT_EQ(cell_at(m, 0, 0), text_cell("shared text"));
  EXPECT_EQ(cell_at(m, 1, 0), text_cell("shared text"));
  EXPECT_EQ(cell_at(m, 0, 1), formula_cell("3", "B1*2"));
  EXPECT_EQ(cell_at(m, 1, 1), (Cell{"x", "kind-of-its-own", std::string("A1")}));
  // Edit 2999 is odd, so it carries the formula "C2999".
  EXPECT_EQ(cell_at(m, 1, 2), (Cell{big + "2999", "text", std::string("C2999")}));
  ASSERT_TRUE(undo(m));
  EXPECT_EQ(cell_at(m, 1, 2), (Cell{big + "2998", "text", std::nullopt}));
  EXPECT_EQ(all_rows(m), all_rows(before_many));
  ASSERT_TRUE(redo(m));
  EXPECT_EQ(cell_at(m, 1, 2), (Cell{big + "2999", "text", std::string("C2999")}));
  // One earlier edit, 3000 in the loop, one undo and one redo make 3003.
  EXPECT_EQ(m.version(), 3001u + 2u);
}

}  // namespace
}  // namespace qd::engine

namespace qd::engine {
namespace {

// Rows made on threads that end before the copy is built keep their cells (their slots are carved
// from blocks of those threads, several each); rows made with less room than the width are padded
// with empty cells and keep theirs, and so does a row too wide to be carved from a block.
TEST(BuildSheetModel, RowsMadeOnOtherThreadsAndShortRowsKeepTheirCells) {
  // Four threads each write with their own TextWriter on the shared pool and fill every fourth
  // row, so no two threads touch the same row.
  auto made = [](size_t rows, size_t width, size_t wide_row) {
    BlockPool pool;
    SheetParts parts;
    parts.rows.resize(rows);
    std::vector<std::thread> makers;
    for (size_t t = 0; t < 4; ++t) {
      makers.emplace_back([&, t] {
        TextWriter w(pool);
        for (size_t r = t; r < rows; r += 4) {
          auto& cells = parts.rows[r].cells;
          size_t n = r == wide_row ? width : 1 + r % 5;  // room for just these cells
          // Reserving exactly n slots leaves most rows shorter than width, so building must pad
          // them.
          cells.reserve(n);
          for (size_t c = 0; c < n; ++c)
            cells.push_back(make_slot(CellKind::number, w.add(std::to_string(r * 10 + c)), 0));
        }
      });
    }
    for (auto& m : makers) m.join();
    parts.width = width;
    // All threads are joined before take, so the blocks of every thread are handed to the parts.
    parts.blocks = pool.take();
    return build_sheet_model(std::move(parts));
  };
  // For row r with n cells, cell c holds r*10+c; for r = 7, n = 3, the cells are 70, 71 and 72,
  // and column 3 must be empty.
  auto check = [](const SheetModel& m, size_t rows, size_t width, size_t wide_row) {
    ASSERT_EQ(m.row_count(), rows);
    ASSERT_EQ(m.column_count(), width);
    for (size_t r = 0; r < rows; ++r) {
      size_t n = r == wide_row ? width : 1 + r % 5;
      ASSERT_EQ(cell_at(m, r, n - 1), num(std::to_string(r * 10 + n - 1))) << r;
      ASSERT_EQ(cell_at(m, r, 0), num(std::to_string(r * 10))) << r;
      if (n < width) ASSERT_EQ(cell_at(m, r, n), empty_cell()) << r;
    }
  };
  // Each row other than row 3 holds 1 to 5 cells against a width of 8, while row 3 is filled to
  // the full width.
  SheetModel many = made(200000, 8, 3);
  check(many, 200000, 8, 3);
  SheetModel copy = many;  // copied on this thread, then the original goes first
  // The copy must hold its cells on its own once the original is replaced.
  many = SheetModel();
  check(copy, 200000, 8, 3);
  // Row 2 is given all 4200 cells; every other row holds at most 5 and is padded to 4200.
  SheetModel wide = made(6, 4200, 2);  // 67 KB of slots in each padded row
  check(wide, 6, 4200, 2);
}

}  // namespace
}  // namespace qd::engine
