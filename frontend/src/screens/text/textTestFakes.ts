// Stand-ins for the editor library in the text workbench's composable tests: a text model over a
// string, an editor that records what is asked of it, the editors object the composables share, and
// a file as the back end answers it.
import { vi } from "vitest";
import type { TextFile } from "../../bridge";
import type { LineChange } from "../../engines/text/textChanges";
import type { Side } from "../../shared/sides/sides";

type Listener<T> = (event: T) => void;

/** An event of the library's shape: subscribing answers a disposable; `listeners` counts the live ones. */
export class FakeEvent<T = void> {
  readonly listeners = new Set<Listener<T>>();
  readonly on = (listener: Listener<T>) => {
    this.listeners.add(listener);
    return { dispose: () => this.listeners.delete(listener) };
  };
  fire(event: T): void {
    for (const listener of [...this.listeners]) listener(event);
  }
}

export class FakeRange {
  constructor(
    readonly startLineNumber: number,
    readonly startColumn: number,
    readonly endLineNumber: number,
    readonly endColumn: number,
  ) {}
}

export const fakeMonaco = {
  Range: FakeRange,
  editor: {
    MouseTargetType: { GUTTER_GLYPH_MARGIN: 2, GUTTER_VIEW_ZONE: 5, CONTENT_VIEW_ZONE: 8 },
    EndOfLineSequence: { LF: 0, CRLF: 1 },
  },
};

interface Position {
  lineNumber: number;
  column: number;
}

/** A text model over a string with LF line breaks. */
export class FakeModel {
  disposed = false;
  readonly contentChanged = new FakeEvent<unknown>();
  readonly onDidChangeContent = this.contentChanged.on;
  undoStops = 0;
  constructor(public text = "") {}
  getValue(): string {
    return this.text;
  }
  getValueLength(): number {
    return this.text.length;
  }
  getEOL(): string {
    return "\n";
  }
  getLinesContent(): string[] {
    return this.text.split("\n");
  }
  getLineCount(): number {
    return this.getLinesContent().length;
  }
  getLineContent(line: number): string {
    return this.getLinesContent()[line - 1] ?? "";
  }
  getLineMaxColumn(line: number): number {
    return this.getLineContent(line).length + 1;
  }
  getOffsetAt(p: Position): number {
    const lines = this.getLinesContent();
    let offset = 0;
    for (let i = 0; i < p.lineNumber - 1; i++) offset += lines[i].length + 1;
    return offset + p.column - 1;
  }
  getPositionAt(offset: number): Position {
    const before = this.text.slice(0, offset).split("\n");
    return { lineNumber: before.length, column: before[before.length - 1].length + 1 };
  }
  getFullModelRange(): FakeRange {
    const count = this.getLineCount();
    return new FakeRange(1, 1, count, this.getLineMaxColumn(count));
  }
  pushStackElement(): void {
    this.undoStops++;
  }
  pushEditOperations(_: unknown, edits: Array<{ range: FakeRange; text: string }>): null {
    this.applyEdits(edits);
    return null;
  }
  applyEdits(edits: Array<{ range: FakeRange; text: string }>): void {
    for (const { range, text } of edits) {
      const from = this.getOffsetAt({ lineNumber: range.startLineNumber, column: range.startColumn });
      const to = this.getOffsetAt({ lineNumber: range.endLineNumber, column: range.endColumn });
      this.text = this.text.slice(0, from) + text + this.text.slice(to);
    }
    this.contentChanged.fire({});
  }
  setValue(text: string): void {
    this.text = text;
    this.contentChanged.fire({});
  }
  setEOL(): void {}
  isDisposed(): boolean {
    return this.disposed;
  }
  dispose(): void {
    this.disposed = true;
  }
}

/** An editor that records the caret, the options and the decorations asked of it. */
export class FakeEditor {
  position: Position | null = { lineNumber: 1, column: 1 };
  model: FakeModel | null;
  options: Record<string, unknown> = {};
  decorations: unknown[] = [];
  visible = { startLineNumber: 1, endLineNumber: 40 };
  focused = 0;
  disposed = false;
  readonly events = {
    focusText: new FakeEvent<void>(),
    cursor: new FakeEvent<{ position: Position }>(),
    scroll: new FakeEvent<{
      scrollTopChanged: boolean;
      scrollLeftChanged: boolean;
      scrollTop: number;
      scrollLeft: number;
    }>(),
    layout: new FakeEvent<void>(),
    mouseMove: new FakeEvent<unknown>(),
    mouseLeave: new FakeEvent<void>(),
    mouseDown: new FakeEvent<unknown>(),
  };
  readonly onDidFocusEditorText = this.events.focusText.on;
  readonly onDidChangeCursorPosition = this.events.cursor.on;
  readonly onDidScrollChange = this.events.scroll.on;
  readonly onDidLayoutChange = this.events.layout.on;
  readonly onMouseMove = this.events.mouseMove.on;
  readonly onMouseLeave = this.events.mouseLeave.on;
  readonly onMouseDown = this.events.mouseDown.on;
  readonly revealLineInCenter = vi.fn();
  readonly setScrollPosition = vi.fn();
  readonly layout = vi.fn();
  readonly setScrollTop = vi.fn();
  readonly trigger = vi.fn();
  readonly domNode = document.createElement("div");
  constructor(model: FakeModel | null = null) {
    this.model = model;
  }
  getPosition(): Position | null {
    return this.position;
  }
  setPosition(p: Position): void {
    this.position = { ...p };
  }
  focus(): void {
    this.focused++;
  }
  hasTextFocus(): boolean {
    return false;
  }
  getModel(): FakeModel | null {
    return this.model;
  }
  setModel(model: FakeModel | null): void {
    this.model = model;
  }
  saveViewState(): object {
    return { line: this.position?.lineNumber };
  }
  restoreViewState(): void {}
  updateOptions(options: Record<string, unknown>): void {
    Object.assign(this.options, options);
  }
  getVisibleRanges(): Array<{ startLineNumber: number; endLineNumber: number }> {
    return [this.visible];
  }
  getLineDecorations(): unknown[] {
    return [];
  }
  createDecorationsCollection() {
    return { set: (list: unknown[]) => (this.decorations = list), clear: () => (this.decorations = []) };
  }
  getDomNode(): HTMLElement {
    return this.domNode;
  }
  getLayoutInfo() {
    return { contentLeft: 10, contentWidth: 300 };
  }
  getTargetAtClientPoint(): null {
    return null;
  }
  getAction() {
    return { run: vi.fn() };
  }
  dispose(): void {
    this.disposed = true;
  }
}

/** A difference editor over two fake editors; `updated` fires its new-difference event. */
export function fakeDiffEditor() {
  const sides = [new FakeEditor(), new FakeEditor()];
  const updated = new FakeEvent<void>();
  return {
    options: {} as Record<string, unknown>,
    disposed: false,
    sides,
    updated,
    onDidUpdateDiff: updated.on,
    getOriginalEditor: () => sides[0],
    getModifiedEditor: () => sides[1],
    getLineChanges: (): unknown[] => [],
    setModel(models: { original: FakeModel; modified: FakeModel }): void {
      [sides[0].model, sides[1].model] = [models.original, models.modified];
    },
    updateOptions(options: Record<string, unknown>): void {
      Object.assign(this.options, options);
    },
    dispose(): void {
      this.disposed = true;
    },
  };
}

export type FakeDiffEditor = ReturnType<typeof fakeDiffEditor>;

/** What the fake editor library made, in order; a test empties it between cases. */
export const made = { models: [] as FakeModel[], editors: [] as FakeEditor[], diffs: [] as FakeDiffEditor[] };

function keep<T>(list: T[], item: T): T {
  list.push(item);
  return item;
}

/** The editor library's factories over the fakes, keeping what they make in `made`. */
export const fakeLibrary = {
  ...fakeMonaco,
  editor: {
    ...fakeMonaco.editor,
    createModel: (text: string) => keep(made.models, new FakeModel(text)),
    create: () => keep(made.editors, new FakeEditor()),
    createDiffEditor: () => keep(made.diffs, fakeDiffEditor()),
  },
};

/** The editors object of the composables, over fake editors and models, already started. */
export function fakeEditors(texts: Record<Side, string> = { left: "", right: "" }) {
  const slots: Record<Side, FakeModel | null> = { left: new FakeModel(texts.left), right: new FakeModel(texts.right) };
  const sides: Record<Side, FakeEditor> = { left: new FakeEditor(slots.left), right: new FakeEditor(slots.right) };
  const plain: Record<Side, FakeEditor | null> = { left: new FakeEditor(), right: new FakeEditor() };
  const updated = new FakeEvent<void>();
  const diff = {
    getOriginalEditor: () => sides.left,
    getModifiedEditor: () => sides.right,
    getLineChanges: vi.fn(() => [] as unknown[]),
    setModel: vi.fn(),
    onDidUpdateDiff: updated.on,
    updated,
  };
  let gone = false;
  let same = false;
  const tracked: Array<{ dispose(): void }> = [];
  const editors = {
    diff: () => (gone ? null : diff),
    isGone: () => gone,
    slots,
    plain,
    loading: new Set<FakeModel>(),
    diffSide: (side: Side) => sides[side],
    sideEditor: (side: Side) => (same ? plain[side]! : sides[side]),
    caretLine: (side: Side) => (same ? plain[side]! : sides[side]).getPosition()?.lineNumber ?? 1,
    slotOf: (model: FakeModel) => (slots.left === model ? "left" : slots.right === model ? "right" : null),
    track: (...items: Array<{ dispose(): void }>) => tracked.push(...items),
    swapModels: vi.fn(() => {
      [slots.left, slots.right] = [slots.right, slots.left];
      [sides.left.model, sides.right.model] = [slots.left, slots.right];
    }),
  };
  return {
    // The composables take the real type; the fakes cover what they call.
    editors: editors as never,
    sides,
    plain,
    slots,
    diff,
    tracked,
    setSame: (on: boolean) => (same = on),
    /** What the editors' scope does when it ends. */
    end: () => {
      gone = true;
      for (const d of tracked.splice(0)) d.dispose();
    },
  };
}

/** A file as `text_read` and `text_write` answer it. */
export function textFile(path: string, text = "", fields: Partial<TextFile> = {}): TextFile {
  return {
    path,
    name: path.split("/").pop() ?? path,
    text,
    encoding: "UTF-8",
    bom: false,
    newline: "LF",
    fingerprint: "f",
    modified: 0,
    size: text.length,
    ...fields,
  };
}

/** Two texts whose line 2 differs and whose right side has a line 4 the left lacks (after left line 3). */
export const TWO_CHANGES = { left: "a\nb\nc", right: "a\nB\nc\nnew" };
export const CHANGED: LineChange = {
  originalStartLineNumber: 2,
  originalEndLineNumber: 2,
  modifiedStartLineNumber: 2,
  modifiedEndLineNumber: 2,
};
export const MISSING: LineChange = {
  originalStartLineNumber: 3,
  originalEndLineNumber: 0,
  modifiedStartLineNumber: 4,
  modifiedEndLineNumber: 4,
};
