// Filters, search and the steps through the differences, and the selection of a cell: each loads
// the record the details pane shows and puts the matching selection on the other pane.
import { watch } from "vue";
import { commands } from "../../../bridge";
import type { ResultRow, Side } from "../../../bridge";
import type { DiffDirection } from "../../../shared/diffNavigation/direction";
import type { DisplayFilter } from "../../../shared/displayFilter/displayFilter";
import { SIDES } from "../../../shared/sides/sides";
import { firstDiffColumn, mirroredColumn, otherSide } from "../compareLogic";
import type { CompareStore } from "../compareStore";
import { EMPTY_CELL, type GridSelection } from "../grid/paneTypes";

export type { DiffDirection };

export type NavigationStore = Pick<
  CompareStore,
  | "sideMeta"
  | "rules"
  | "busy"
  | "hasResult"
  | "navPosition"
  | "recordAnswers"
  | "filter"
  | "searchInput"
  | "appliedSearch"
  | "freezeHeader"
  | "headerRow"
  | "alignedView"
  | "frozenRows"
  | "grid"
  | "frozenOf"
  | "showError"
  | "showRecord"
  | "setResultIndex"
  | "setNavPosition"
  | "setSelection"
  | "setActiveSide"
  | "setFilter"
  | "setSearch"
>;

export function useDiffNavigation(store: NavigationStore) {
  const {
    sideMeta,
    rules,
    busy,
    hasResult,
    navPosition,
    recordAnswers,
    filter,
    appliedSearch,
    alignedView,
    frozenRows,
    grid,
    frozenOf,
  } = store;

  function jumpBoth(position: number) {
    for (const side of SIDES) grid(side)?.jump(position);
  }

  // A late navigation answer must never land under another filter, search or frozen band.
  function resetNavigation() {
    recordAnswers.drop();
    store.setNavPosition(-1);
    jumpBoth(0);
  }

  function setFilter(value: DisplayFilter) {
    store.setFilter(value);
    store.showRecord(null);
    resetNavigation();
  }

  function applySearch() {
    store.setSearch(store.searchInput.value);
    // The search may hide the record the details pane shows, or find nothing: like a filter, it starts
    // the details afresh.
    store.showRecord(null, -1);
    resetNavigation();
  }

  function clearSearch() {
    store.setSearch(appliedSearch.value, "");
    applySearch();
  }

  watch([store.freezeHeader, store.headerRow], resetNavigation);

  async function gotoDifference(direction: DiffDirection, ownJob = false) {
    if (!hasResult.value || (busy.value && !ownJob)) return;
    const current = recordAnswers.take();
    const view = { filter: filter.value, search: appliedSearch.value, frozenRows: frozenRows.value };
    const aligned = alignedView.value;
    let jumped = false;
    // The panes jump together with their new selection, once the record is known, so they fetch and
    // draw once per step; a failure after the position is known still moves them.
    const jump = (p: number) => {
      if (jumped || !aligned) return;
      jumped = true;
      jumpBoth(p);
    };
    let position = -1;
    try {
      const p = await commands.navigate({ current: navPosition.value, direction, ...view });
      if (!current()) return;
      if (p === null) {
        store.showRecord(null);
        return;
      }
      store.setNavPosition(p);
      position = p;
      const answer = await commands.page({
        side: "left",
        start: p,
        count: 1,
        columnStart: 0,
        columnCount: 1,
        aligned: true,
        ...view,
      });
      if (!current()) return;
      const row = answer.rows[0];
      if (!row) {
        jump(p);
        return;
      }
      store.setResultIndex(row.index);
      const record = await commands.detail(row.index);
      if (!current()) return;
      // The panes' rows of p are fetched before anything of the step is shown, so the jump, the
      // selection and the details pane change in one task and are drawn in one frame.
      if (aligned) {
        await Promise.all(SIDES.map((side) => grid(side)?.prefetch(p)));
        if (!current()) return;
      }
      store.showRecord(record);
      jump(p);
      for (const side of SIDES) {
        const r = record[side];
        const col = firstDiffColumn(record, side);
        const g = grid(side);
        // The aligned view lists the record at p on both sides; the plain view (an edit switch on)
        // shows sheet rows, so each pane goes to the record's own row.
        let at = p;
        if (!aligned) {
          at = r === null ? -1 : r - frozenOf(side);
          if (at < 0) at = -1;
        }
        if (r === null && !aligned) g?.clearSelection();
        else {
          if (!aligned && at >= 0) g?.jump(at);
          g?.setSelection({ row: r, col, endRow: r, endCol: col, index: row.index }, at);
        }
        store.setSelection(
          side,
          r === null
            ? null
            : { row: r, col, endRow: r, endCol: col, index: row.index, source: null, cell: EMPTY_CELL, visible: at },
        );
      }
    } catch (error) {
      if (current() && position >= 0) jump(position);
      store.showError(error);
    }
  }

  // ---- selection -------------------------------------------------------------------------------
  async function selectCell(side: Side, selection: GridSelection) {
    const current = recordAnswers.take();
    store.setActiveSide(side);
    store.setSelection(side, selection);
    // While a job holds the workspace no other command is sent; the record stays as it is.
    if (alignedView.value && selection.index >= 0 && !busy.value) {
      try {
        const record = await commands.detail(selection.index);
        if (!current()) return;
        store.showRecord(record, selection.index);
        mirrorSelection(side, selection, record);
      } catch (error) {
        if (current()) store.showError(error);
      }
      return;
    }
    if (!busy.value) store.showRecord(null);
    mirrorSelection(side, selection, null);
  }

  function mirrorSelection(side: Side, selection: GridSelection, record: ResultRow | null) {
    const other = otherSide(side);
    const to = sideMeta[other];
    const from = sideMeta[side];
    const target = grid(other);
    if (!to || !from) return;
    const col = record ? mirroredColumn(rules.mode, rules.mappings, from, to, side, selection.col) : selection.col;
    const row = record ? record[other] : selection.row < to.rows ? selection.row : null;
    if (col < 0 || col >= to.columns.length) {
      target?.clearSelection();
      store.setSelection(other, null);
      return;
    }
    const endRow =
      record && rules.mode !== "position"
        ? row
        : row === null
          ? null
          : Math.min(to.rows - 1, row + selection.endRow - selection.row);
    const endCol = record && rules.mode === "key" ? col : Math.min(to.columns.length - 1, selection.endCol);
    let position = record ? selection.visible : row === null ? -1 : row - frozenOf(other);
    if (position < -1) position = -1;
    target?.setSelection({ row, col, endRow, endCol, index: selection.index }, position);
    store.setSelection(
      other,
      row === null
        ? null
        : {
            row,
            col,
            endRow: endRow ?? row,
            endCol,
            index: selection.index,
            source: null,
            cell: EMPTY_CELL,
            visible: position,
          },
    );
  }

  return { jumpBoth, resetNavigation, setFilter, applySearch, clearSearch, gotoDifference, selectCell };
}

export type DiffNavigation = ReturnType<typeof useDiffNavigation>;
