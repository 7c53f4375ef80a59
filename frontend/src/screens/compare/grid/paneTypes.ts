// What the comparison screen uses of its two sheet grids.
import type { Cell } from "../../../bridge/records";

export type { GridSelection } from "./gridStore";
export { EMPTY_CELL } from "./gridLogic";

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
  /** Fetches the rows a jump to `position` will show, for that jump to take; resolves once they are in. */
  prefetch(position: number): Promise<void>;
  refresh(): void;
  getScroll(): { top: number; left: number };
  getWidths(): number[];
  setWidth(col: number, width: number): void;
  setSelection(range: GridRangeRequest, position: number): void;
  clearSelection(): void;
  /** An in-cell editor is open. */
  hasEditor(): boolean;
  /** Commits the open editor as Enter does (raises `edit`, synchronously); false when none is open. */
  commitEdit(): boolean;
  focusEditor(): void;
}

export interface GridEdit {
  row: number;
  col: number;
  values: Cell[][];
}
