// What the comparison screen uses of its two sheet grids.
import type { Cell } from "../../bridge/records";

export interface GridSelection {
  row: number;
  col: number;
  index: number;
  source: number | null;
  cell: Cell;
  endRow: number;
  endCol: number;
  visible: number;
}

export interface GridRangeRequest {
  row: number | null;
  col: number;
  endRow: number | null;
  endCol: number;
  index: number;
}

export interface GridApi {
  scrollTo(top: number, left?: number): void;
  jump(position: number): void;
  refresh(): void;
  getScroll(): { top: number; left: number };
  getWidths(): number[];
  setWidth(col: number, width: number): void;
  setSelection(range: GridRangeRequest, position: number): void;
  clearSelection(): void;
}

export interface GridEdit {
  row: number;
  col: number;
  values: Cell[][];
}

export const EMPTY_CELL: Cell = { value: "", kind: "empty", formula: null };
