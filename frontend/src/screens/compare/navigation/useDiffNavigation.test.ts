// The steps through the differences and the selection mirrored on the other pane: their decisions,
// the answers they drop, and the clean-up.
import { afterEach, describe, expect, it } from "vitest";
import { nextTick } from "vue";
import type { ResultRow } from "../../../bridge/records";
import { installFakeHost, removeFakeHost } from "../../../testing/fakeHost";
import { inScope, meta, stopScopes } from "../composableTesting";
import type { GridSelection } from "../grid/paneTypes";
import { useDiffNavigation } from "./useDiffNavigation";

afterEach(() => {
  stopScopes();
  removeFakeHost();
});

const record: ResultRow = {
  left: 4,
  right: 6,
  status: "modified",
  label: "",
  fields: [{ leftCol: 1, rightCol: 0, label: "名称", left: null, right: null, status: "modified" }],
  leftOccurrences: [],
  rightOccurrences: [],
  reason: "",
} as unknown as ResultRow;

const selection = (row: number, col: number, endRow = row, endCol = col, index = -1): GridSelection =>
  ({
    row,
    col,
    endRow,
    endCol,
    index,
    source: null,
    cell: { value: "", kind: "empty", formula: null },
    visible: row,
  }) as GridSelection;

function navigationInScope(answers: Record<string, () => unknown>) {
  const calls: string[] = [];
  installFakeHost({
    invoke: (name) => {
      calls.push(name);
      return answers[name]?.() ?? null;
    },
  });
  const scoped = inScope((store) => {
    store.sideMeta.left = meta("a.xlsx", ["编号", "名称"]);
    store.sideMeta.right = meta("b.xlsx", ["名称", "编号"], { rows: 8 });
    store.hasResult.value = true;
    return useDiffNavigation(store);
  });
  return { ...scoped, calls };
}

describe("useDiffNavigation", () => {
  it("a step fetches the panes' rows first, then moves both and selects the first differing field on each", async () => {
    const { store, result, grids } = navigationInScope({
      navigate: () => 3,
      page: () => ({ total: 9, rows: [{ index: 7 }] }),
      detail: () => record,
    });
    await result.gotoDifference("next");
    expect(grids.left.prefetch).toHaveBeenCalledWith(3);
    expect(grids.left.prefetch.mock.invocationCallOrder[0]).toBeLessThan(grids.left.jump.mock.invocationCallOrder[0]);
    expect(grids.right.setSelection).toHaveBeenCalledWith({ row: 6, col: 0, endRow: 6, endCol: 0, index: 7 }, 3);
    expect([store.navPosition.value, store.currentResultIndex.value, store.currentRecord.value]).toEqual([
      3,
      7,
      record,
    ]);
    expect(store.selections.left).toMatchObject({ row: 4, col: 1, visible: 3 });
  });

  it("drops a step's late answer once a filter has been chosen meanwhile", async () => {
    let answer!: (p: number) => void;
    const { store, result, grids, calls } = navigationInScope({
      navigate: () => new Promise((resolve) => (answer = resolve)),
    });
    const step = result.gotoDifference("next");
    result.setFilter("diff");
    answer(5);
    await step;
    expect(calls).toEqual(["navigate"]);
    expect(store.navPosition.value).toBe(-1);
    expect(grids.left.jump.mock.calls).toEqual([[0]]);
  });

  it.each([
    ["a cell the other sheet has", selection(2, 1, 3, 1), { row: 2, col: 1, endRow: 3, endCol: 1, index: -1 }, 1],
    [
      "a range beyond the other sheet's last column",
      selection(6, 0, 9, 5),
      { row: 6, col: 0, endRow: 7, endCol: 1, index: -1 },
      5,
    ],
  ])("without a result, %s is selected on the other pane at the same place", (_, sel, expected, position) => {
    const { store, result, grids } = navigationInScope({});
    store.hasResult.value = false;
    void result.selectCell("left", sel);
    expect(grids.right.setSelection).toHaveBeenCalledWith(expected, position);
  });

  it("a row the other sheet lacks is not selected there", () => {
    const { store, result, grids } = navigationInScope({});
    store.hasResult.value = false;
    void result.selectCell("right", selection(7, 0));
    expect(grids.left.setSelection).toHaveBeenCalledWith({ row: null, col: 0, endRow: null, endCol: 0, index: -1 }, -1);
    expect(store.selections.left).toBeNull();
  });

  it("a new header band restarts navigation at the top, until its scope ends", async () => {
    const { store, grids, stop } = navigationInScope({});
    store.navPosition.value = 4;
    store.headerRow.value = 2;
    await nextTick();
    expect([store.navPosition.value, grids.left.jump.mock.calls]).toEqual([-1, [[0]]]);
    stop();
    store.navPosition.value = 4;
    store.freezeHeader.value = false;
    await nextTick();
    expect(store.navPosition.value).toBe(4);
  });

  it("a step answered after the screen has gone moves no pane and shows no record", async () => {
    let answer!: (p: number) => void;
    const { store, result, grids, calls, stop } = navigationInScope({
      navigate: () => new Promise((resolve) => (answer = resolve)),
    });
    const step = result.gotoDifference("first");
    stop();
    answer(2);
    await step;
    expect(calls).toEqual(["navigate"]);
    expect([store.navPosition.value, grids.left.jump.mock.calls.length]).toEqual([-1, 0]);
  });
});
