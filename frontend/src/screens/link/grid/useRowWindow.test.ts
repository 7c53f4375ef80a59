import { describe, expect, test } from "vitest";
import { effectScope, nextTick, ref } from "vue";
import type { Cell } from "../../../bridge/records";
import { useRowWindow } from "./useRowWindow";

const H = 23;
const cell = (value: string): Cell => ({ value, kind: "text", formula: null });

// A scroll area of 400 pixels with a head of 30 over a list of `count` rows.
function setUp(count: number) {
  const el = document.createElement("section");
  el.innerHTML = "<table><thead><tr><th>#</th></tr></thead></table>";
  Object.defineProperty(el, "clientHeight", { value: 430 });
  Object.defineProperty(el.querySelector("thead")!, "offsetHeight", { value: 30 });
  const rows = ref(Array.from({ length: count }, (_, i) => [cell(`r${i}`)]));
  const scope = effectScope();
  const w = scope.run(() =>
    useRowWindow({ rowCount: () => rows.value.length, cellsAt: (p) => rows.value[p], rowHeight: H }),
  )!;
  w.el.value = el;
  const scrollTo = (top: number) => {
    el.scrollTop = top;
    w.onScroll({ target: el } as unknown as Event);
  };
  return { el, rows, scope, w, scrollTo };
}

describe("useRowWindow", () => {
  test("shows the rows at the scroll offset with their cells, and goes back to the top", () => {
    const { el, w, scrollTo } = setUp(1000);
    scrollTo(50 * H);
    expect(w.windowRows.value.map((r) => r.position)).toEqual(Array.from({ length: 65 }, (_, i) => 42 + i));
    expect(w.windowRows.value[0].cells[0].value).toBe("r42");
    expect([w.spacerAbove.value, w.spacerBelow.value]).toEqual([42 * H, 893 * H]);
    w.toTop();
    expect(el.scrollTop).toBe(0);
    expect(w.scrollTop.value).toBe(0);
    expect(w.windowRows.value[0].position).toBe(0);
  });

  test("measures the view without the table's head, and shows the end of a list that became shorter", () => {
    const { w, scrollTo, rows } = setUp(200);
    // Scrolled far below the end of a list that became shorter: the last rows that fill the view.
    scrollTo(100_000);
    rows.value = rows.value.slice(0, 100);
    // 100 rows in 2,300 pixels, 400 of them in view: the offset is at most 1,900, row 82 at the top.
    expect(w.windowRows.value[0].position).toBe(82 - 8);
    expect(w.windowRows.value.at(-1)!.position).toBe(99);
    expect(w.spacerBelow.value).toBe(0);
  });

  test("a scroll within the same rows builds no new rows", async () => {
    const { w, scrollTo, scope } = setUp(1000);
    scrollTo(50 * H);
    const shown = w.windowRows.value;
    scrollTo(50 * H + 10);
    await nextTick();
    expect(w.windowRows.value).toBe(shown);
    scrollTo(51 * H);
    expect(w.windowRows.value).not.toBe(shown);
    scope.stop();
  });
});
