import { describe, expect, test, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { defineComponent, h, ref, shallowRef } from "vue";
import type { Cell, Column, Page, ViewRow } from "../../../bridge/records";
import { prefixOffsets } from "./gridLogic";
import { useGridRows } from "./useGridRows";
import type { CellEditState } from "./useGridEditor";

const cell = (value: string, formula: string | null = null): Cell => ({ value, kind: "text", formula });
const viewRow = (r: number, extra: Partial<ViewRow> = {}): ViewRow => ({
  index: r,
  row: r,
  source: r,
  cells: [cell(`${r}a`), cell(`${r}b`, "A1")],
  status: "same",
  fields: [],
  label: "",
  ...extra,
});

function mountRows(rows: ViewRow[], total: number) {
  const page = shallowRef<Page>({ total, rows });
  const pageStart = ref(0);
  const viewFirstRow = ref(0);
  const editor = ref<CellEditState | null>(null);
  const syncTransforms = vi.fn();
  const Host = defineComponent({
    setup() {
      const { ScrollRows } = useGridRows({
        pitch: 20,
        page,
        pageStart,
        pageColumnStart: ref(0),
        viewFirstRow,
        viewRowCount: ref(3),
        shownColumns: ref([0, 1]),
        columns: ref<Column[]>([
          { id: 0, source: 0 },
          { id: 1, source: 1 },
        ]),
        columnOffsets: ref(prefixOffsets([100, 60])),
        cellAt: (row, col) => row.cells[col],
        isCellSelected: (row, col) => row === 1 && col === 0,
        isRowSelected: (row) => row === 1,
        hidden: () => false,
        editor,
        isEditing: (row, col) => editor.value?.row === row && editor.value?.col === col,
        OpenEditor: () => h("textarea", { class: "open-editor" }),
        syncTransforms,
      });
      return () => h(ScrollRows);
    },
  });
  const wrapper = mount(Host);
  return { wrapper, page, pageStart, viewFirstRow, editor, syncTransforms };
}

const texts = (w: ReturnType<typeof mount>) => w.findAll(".data-row").map((r) => r.findAll(".data-cell").map((c) => c.text()));

describe("scroll-area rows", () => {
  test("the rows in view are painted with their classes; places beyond the loaded rows are blank", async () => {
    const { wrapper, syncTransforms } = mountRows([viewRow(0), viewRow(1, { status: "modified", fields: [1], source: null })], 3);
    expect(texts(wrapper)).toEqual([
      ["0a", "ƒ0b"],
      ["1a", "ƒ1b"],
      ["", ""],
    ]);
    const [first, second, blank] = wrapper.findAll(".data-row");
    expect(first.classes()).toEqual(["data-row", "same"]);
    expect(second.classes()).toEqual(["data-row", "modified"]);
    expect(second.find(".row-number").classes()).toEqual(["row-number", "inserted", "row-selected"]);
    expect(second.findAll(".data-cell").map((c) => c.classes().join(" "))).toEqual(["data-cell selected", "data-cell changed formula"]);
    expect(blank.classes()).toContain("blank");
    expect(wrapper.find(".row-flow").attributes("style")).toBe("top: 0px;");
    expect(syncTransforms).toHaveBeenCalled();
    wrapper.unmount();
  });

  test("a page of scrolling fills the row elements already there; the editor's cell holds the editor", async () => {
    const { wrapper, page, pageStart, viewFirstRow, editor } = mountRows([viewRow(0), viewRow(1), viewRow(2)], 100);
    const before = wrapper.findAll(".data-row").map((r) => r.element);
    page.value = { total: 100, rows: [viewRow(3), viewRow(4), viewRow(5)] };
    pageStart.value = 3;
    viewFirstRow.value = 3;
    editor.value = { row: 4, col: 1, value: "x", kind: "text" };
    await wrapper.vm.$nextTick();
    expect(texts(wrapper)).toEqual([["3a", "ƒ3b"], ["4a", ""], ["5a", "ƒ5b"]]);
    expect(wrapper.findAll(".data-row").map((r) => r.element)).toEqual(before);
    expect(wrapper.findAll(".data-row")[1].find(".has-editor .open-editor").exists()).toBe(true);
    wrapper.unmount();
  });
});
