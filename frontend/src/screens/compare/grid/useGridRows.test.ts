import { describe, expect, test, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { defineComponent, h } from "vue";
import type { Cell, Meta, ViewRow } from "../../../bridge/records";
import { gridInScope, viewRow as shownRow } from "./gridTesting";
import { useGridRows } from "./useGridRows";

const cell = (value: string, formula: string | null = null): Cell => ({ value, kind: "text", formula });
const viewRow = (r: number, extra: Partial<ViewRow> = {}) =>
  shownRow(r, { cells: [cell(`${r}a`), cell(`${r}b`, "A1")], ...extra });

// Rows of 20 px with two columns of 100 and 60 px, three rows in view; cell (1, A) is selected.
function mountRows(rows: ViewRow[], total: number) {
  const meta = {
    path: "/a.xlsx",
    active: "S",
    merges: [],
    columns: [0, 1].map((id) => ({ id, source: id })),
  } as unknown as Meta;
  const { store } = gridInScope({ meta }, 20);
  store.setWidth(0, 100);
  store.setWidth(1, 60);
  store.showPage(0, 0, { total, rows });
  store.showRows(0, 3);
  store.showColumns(0, 1);
  store.select({ row: 1, col: 0, endRow: 1, endCol: 0 });
  const syncTransforms = vi.fn();
  const Host = defineComponent({
    setup() {
      const { ScrollRows } = useGridRows(store, {
        merges: { hidden: () => false },
        editor: { OpenEditor: () => h("textarea", { class: "open-editor" }) },
        scale: { syncTransforms },
      });
      return () => h(ScrollRows);
    },
  });
  const wrapper = mount(Host);
  return { wrapper, store, syncTransforms };
}

const texts = (w: ReturnType<typeof mount>) =>
  w.findAll(".data-row").map((r) => r.findAll(".data-cell").map((c) => c.text()));

describe("scroll-area rows", () => {
  test("the rows in view are painted with their classes; places beyond the loaded rows are blank", async () => {
    const { wrapper, syncTransforms } = mountRows(
      [viewRow(0), viewRow(1, { status: "modified", fields: [1], source: null })],
      3,
    );
    expect(texts(wrapper)).toEqual([
      ["0a", "ƒ0b"],
      ["1a", "ƒ1b"],
      ["", ""],
    ]);
    const [first, second, blank] = wrapper.findAll(".data-row");
    expect(first.classes()).toEqual(["data-row", "same"]);
    expect(second.classes()).toEqual(["data-row", "modified"]);
    expect(second.find(".row-number").classes()).toEqual(["row-number", "inserted", "row-selected"]);
    expect(second.findAll(".data-cell").map((c) => c.classes().join(" "))).toEqual([
      "data-cell selected",
      "data-cell changed formula",
    ]);
    expect(blank.classes()).toContain("blank");
    expect(wrapper.find(".row-flow").attributes("style")).toBe("top: 0px;");
    expect(syncTransforms).toHaveBeenCalled();
    wrapper.unmount();
  });

  test("a page of scrolling fills the row elements already there; the editor's cell holds the editor", async () => {
    const { wrapper, store } = mountRows([viewRow(0), viewRow(1), viewRow(2)], 100);
    const before = wrapper.findAll(".data-row").map((r) => r.element);
    store.showPage(3, 0, { total: 100, rows: [viewRow(3), viewRow(4), viewRow(5)] });
    store.showRows(3, 3);
    store.startEditing({ row: 4, col: 1, value: "x", kind: "text" });
    await wrapper.vm.$nextTick();
    expect(texts(wrapper)).toEqual([
      ["3a", "ƒ3b"],
      ["4a", ""],
      ["5a", "ƒ5b"],
    ]);
    expect(wrapper.findAll(".data-row").map((r) => r.element)).toEqual(before);
    expect(wrapper.findAll(".data-row")[1].find(".has-editor .open-editor").exists()).toBe(true);
    wrapper.unmount();
  });
});
