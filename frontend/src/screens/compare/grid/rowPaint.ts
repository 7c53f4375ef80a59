// Content of the scroll-area rows, written straight into elements whose structure Vue keeps.
// Scrolling a page fills every row element with another record; building and diffing a virtual
// node per cell for that cost more than the rest of the page's script together, so the rows' render
// only describes what each element should show and these functions write what differs from what the
// element last got.

/** What one cell shows. */
export interface CellPaint {
  cls: string;
  text: string;
  /** A formula cell: the text follows a small "ƒ" marker. */
  formula: boolean;
  title: string;
  /** The `data-i` attribute (the row's place in the loaded page); null for a blank row. */
  place: string | null;
}

/** What one row shows: its class, its number cell and its cells (null: a cell Vue draws itself). */
export interface RowPaint {
  cls: string;
  number: { cls: string; text: string; added: boolean; title: string | null };
  cells: (CellPaint | null)[];
}

interface Written {
  cls?: string;
  text?: string;
  mark?: boolean;
  title?: string | null;
  place?: string | null;
}

const written = new WeakMap<Element, Written>();

function record(el: Element): Written {
  let last = written.get(el);
  if (!last) written.set(el, (last = {}));
  return last;
}

function setTitle(el: HTMLElement, last: Written, title: string | null): void {
  if (last.title === title) return;
  last.title = title;
  if (title === null) el.removeAttribute("title");
  else el.setAttribute("title", title);
}

// The element's content: the text alone, or a marker span and the text. `scope` is the style scope
// attribute the marker needs to take the component's styles.
function setContent(
  el: HTMLElement,
  last: Written,
  text: string,
  mark: boolean,
  markText: string,
  markClass: string,
  scope: string | null,
  markAfter: boolean,
): void {
  if (last.text === text && last.mark === mark) return;
  if (last.mark === mark && last.text !== undefined) {
    const node = markAfter ? el.firstChild : el.lastChild;
    if (node && node.nodeType === 3) {
      (node as Text).data = text;
      last.text = text;
      return;
    }
  }
  last.text = text;
  last.mark = mark;
  el.textContent = text;
  if (!el.firstChild) el.appendChild(document.createTextNode(""));
  if (mark) {
    const span = document.createElement("span");
    span.className = markClass;
    if (scope) span.setAttribute(scope, "");
    span.textContent = markText;
    if (markAfter) el.appendChild(span);
    else el.insertBefore(span, el.firstChild);
  }
}

export function paintCell(el: HTMLElement, paint: CellPaint, scope: string | null): void {
  const last = record(el);
  if (last.cls !== paint.cls) el.className = last.cls = paint.cls;
  if (last.place !== paint.place) {
    last.place = paint.place;
    if (paint.place === null) el.removeAttribute("data-i");
    else el.setAttribute("data-i", paint.place);
  }
  setTitle(el, last, paint.title);
  setContent(el, last, paint.text, paint.formula, "ƒ", "fx", scope, false);
}

/**
 * Writes `paint` into a row element: its first child is the number cell, the cells follow in the
 * order of `paint.cells`.
 */
export function paintRow(el: HTMLElement, paint: RowPaint, scope: string | null): void {
  const last = record(el);
  if (last.cls !== paint.cls) el.className = last.cls = paint.cls;
  const children = el.children;
  const number = children[0] as HTMLElement | undefined;
  if (number) {
    const n = record(number);
    if (n.cls !== paint.number.cls) number.className = n.cls = paint.number.cls;
    setTitle(number, n, paint.number.title);
    setContent(number, n, paint.number.text, paint.number.added, "＋", "row-new", scope, true);
  }
  const cells = paint.cells;
  for (let j = 0; j < cells.length; j++) {
    const cell = cells[j];
    const child = children[j + 1] as HTMLElement | undefined;
    if (cell && child) paintCell(child, cell, scope);
  }
}

/** Paints the row elements under `flow` in order with `paints`; nothing when their counts differ. */
export function paintRows(flow: HTMLElement, paints: readonly RowPaint[], scope: string | null): void {
  const rows = flow.children;
  if (rows.length !== paints.length) return;
  for (let k = 0; k < paints.length; k++) paintRow(rows[k] as HTMLElement, paints[k], scope);
}
