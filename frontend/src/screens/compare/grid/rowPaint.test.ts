import { describe, expect, test } from "vitest";
import { paintCell, paintRow, paintRows, type CellPaint, type RowPaint } from "./rowPaint";

const cell = (extra: Partial<CellPaint> = {}): CellPaint => ({
  cls: "data-cell",
  text: "a",
  formula: false,
  title: "a",
  place: "0",
  ...extra,
});

const row = (cells: (CellPaint | null)[], extra: Partial<RowPaint> = {}): RowPaint => ({
  cls: "data-row same",
  number: { cls: "row-number", text: "1", added: false, title: "原始行 1" },
  cells,
  ...extra,
});

function rowElement(cells: number): HTMLElement {
  const el = document.createElement("div");
  for (let k = 0; k <= cells; k++) el.appendChild(document.createElement("div"));
  return el;
}

// Records every attribute and child-list change made to `el` and below while `f` runs.
function changesDuring(el: HTMLElement, f: () => void): number {
  const observer = new MutationObserver(() => {});
  observer.observe(el, { subtree: true, childList: true, attributes: true, characterData: true });
  f();
  const n = observer.takeRecords().length;
  observer.disconnect();
  return n;
}

describe("paintCell", () => {
  test.each([
    ["plain text", cell({ text: "42", title: "42" }), "42", "42"],
    ["empty text", cell({ text: "", title: "" }), "", ""],
    [
      "formula",
      cell({ text: "10", formula: true, title: "公式：=B9*2" }),
      "ƒ10",
      '<span class="fx" data-v-x="">ƒ</span>10',
    ],
  ])("%s: text, marker, class, title and place", (_, paint, text, html) => {
    const el = document.createElement("div");
    paintCell(el, paint, "data-v-x");
    expect(el.textContent).toBe(text);
    expect(el.innerHTML).toBe(html);
    expect(el.className).toBe("data-cell");
    expect(el.getAttribute("title")).toBe(paint.title);
    expect(el.dataset.i).toBe("0");
  });

  test("a second paint with the same content writes nothing", () => {
    const el = document.createElement("div");
    paintCell(el, cell({ formula: true }), null);
    expect(changesDuring(el, () => paintCell(el, cell({ formula: true }), null))).toBe(0);
  });

  test("a new text of the same shape changes the text node in place", () => {
    const el = document.createElement("div");
    paintCell(el, cell({ text: "1", formula: true }), null);
    const node = el.lastChild;
    paintCell(el, cell({ text: "2", formula: true }), null);
    expect(el.lastChild).toBe(node);
    expect(el.textContent).toBe("ƒ2");
  });

  test.each([
    [false, true, "ƒb"],
    [true, false, "b"],
  ])("switching the formula marker %s → %s", (before, after, text) => {
    const el = document.createElement("div");
    paintCell(el, cell({ formula: before }), null);
    paintCell(el, cell({ text: "b", formula: after }), null);
    expect(el.textContent).toBe(text);
    expect(el.querySelectorAll(".fx").length).toBe(after ? 1 : 0);
  });

  test("a blank row's cell loses its place and a changed class is written", () => {
    const el = document.createElement("div");
    paintCell(el, cell(), null);
    paintCell(el, cell({ place: null, cls: "data-cell selected", text: "", title: "" }), null);
    expect(el.hasAttribute("data-i")).toBe(false);
    expect(el.className).toBe("data-cell selected");
    expect(el.textContent).toBe("");
    paintCell(el, cell({ text: "c" }), null);
    expect(el.textContent).toBe("c");
    expect(el.dataset.i).toBe("0");
  });
});

describe("paintRow", () => {
  test("the row's class, its number with the inserted-row mark and title, and its cells", () => {
    const el = rowElement(2);
    paintRow(
      el,
      row([cell({ text: "x" }), cell({ text: "y" })], {
        number: { cls: "row-number row-selected", text: "7", added: true, title: "会话新增" },
      }),
      "data-v-x",
    );
    expect(el.className).toBe("data-row same");
    const number = el.children[0] as HTMLElement;
    expect(number.className).toBe("row-number row-selected");
    expect(number.textContent).toBe("7＋");
    expect(number.querySelector(".row-new")?.hasAttribute("data-v-x")).toBe(true);
    expect(number.title).toBe("会话新增");
    expect([...el.children].slice(1).map((c) => c.textContent)).toEqual(["x", "y"]);

    paintRow(
      el,
      row([cell({ text: "x" }), cell({ text: "z" })], {
        number: { cls: "row-number", text: "—", added: false, title: null },
      }),
      null,
    );
    expect(number.textContent).toBe("—");
    expect(number.hasAttribute("title")).toBe(false);
    expect(el.children[2].textContent).toBe("z");
  });

  test("a cell given as null (the editor's) is left alone", () => {
    const el = rowElement(2);
    const editor = el.children[1];
    editor.textContent = "editing";
    paintRow(el, row([null, cell()]), null);
    expect(editor.textContent).toBe("editing");
    expect(el.children[2].textContent).toBe("a");
  });
});

describe("paintRows", () => {
  test("rows are painted in order; a count that differs paints nothing", () => {
    const flow = document.createElement("div");
    flow.append(rowElement(1), rowElement(1));
    paintRows(flow, [row([cell({ text: "1" })]), row([cell({ text: "2" })])], null);
    expect([...flow.children].map((r) => r.children[1].textContent)).toEqual(["1", "2"]);
    expect(changesDuring(flow, () => paintRows(flow, [row([cell({ text: "9" })])], null))).toBe(0);
  });
});
