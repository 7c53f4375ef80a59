// Typed calls of the back end's commands. Optional values are sent as null, never left out.
import { invoke } from "./host";
import { withShownName } from "./pagePath";
import { ColumnTable, columnTableOf, decodeTableParts } from "./tableColumns";
import type {
  Append,
  DataTable,
  DemoBooks,
  Document,
  EditRequest,
  ExamplePaths,
  ExampleTool,
  ExportSheet,
  Meta,
  Page,
  ResultRow,
  Row,
  Rules,
  Side,
  Source,
  SourceChange,
  Summary,
  TextFile,
} from "./records";

const opt = <T>(value: T | null | undefined): T | null => (value === undefined ? null : value);

export const openOfficialWebsite = (): Promise<null> => invoke("open_official_website");

export const examplePaths = (tool: ExampleTool): Promise<ExamplePaths> => invoke("example_paths", { tool });

/**
 * The table in columns. The desktop host answers in that form; an answer of rows of cells (the
 * command's JSON form) is put into it.
 */
export const readTable = async (args: { path: string; sheet?: string | null; header: number }): Promise<ColumnTable> =>
  tableOfAnswer(
    await invoke("read_table", { path: args.path, sheet: opt(args.sheet), header: args.header }, "columns"),
  );

function tableOfAnswer(answer: unknown): ColumnTable {
  const parts = (answer as { tableColumns?: unknown } | null)?.tableColumns;
  try {
    if (Array.isArray(parts)) return decodeTableParts(parts);
    const table = answer as DataTable;
    if (table && Array.isArray(table.rows) && Array.isArray(table.headers)) return columnTableOf(table);
  } catch {
    // Reported below as any answer that is no table.
  }
  throw "宿主应答无效";
}

/** `unchanged`: files the result was read from, refused when they changed since (none checked when absent). */
export const exportTables = (args: {
  path: string;
  sources: string[];
  unchanged?: Source[] | null;
  sheets: ExportSheet[];
}): Promise<null> =>
  invoke("export_tables", {
    path: args.path,
    sources: args.sources,
    unchanged: opt(args.unchanged),
    sheets: args.sheets,
  });

export const wordRead = (path: string): Promise<Document> => invoke("word_read", { path });

/**
 * The package's bytes. The desktop host hands them over as binary data (a Uint8Array); the
 * command's JSON form, one number 0-255 per byte, is what other callers of the command see.
 */
export const wordPackage = (args: { path: string; fingerprint: string }): Promise<Uint8Array | number[]> =>
  invoke("word_package", { path: args.path, fingerprint: args.fingerprint });

export const wordCancel = (): Promise<null> => invoke("word_cancel");

export const textRead = (args: { path: string; encoding?: string | null }): Promise<TextFile> =>
  invoke<TextFile>("text_read", { path: args.path, encoding: opt(args.encoding) }).then(withShownName);

export const textWrite = (args: {
  path: string;
  text: string;
  encoding: string;
  bom: boolean;
  fingerprint?: string | null;
}): Promise<TextFile> =>
  invoke<TextFile>("text_write", {
    path: args.path,
    text: args.text,
    encoding: args.encoding,
    bom: args.bom,
    fingerprint: opt(args.fingerprint),
  }).then(withShownName);

export const exportLinkedCopy = (args: { path: string; request: Append; sheets: ExportSheet[] }): Promise<null> =>
  invoke("export_linked_copy", { path: args.path, request: args.request, sheets: args.sheets });

export const loadBook = (args: { side: Side; path: string; sheet?: string | null }): Promise<Meta> =>
  invoke<Meta>("load_book", { side: args.side, path: args.path, sheet: opt(args.sheet) }).then(withShownName);

export const loadDemo = (): Promise<DemoBooks> => invoke("load_demo");

export const getMeta = (args: { side: Side; header: number }): Promise<Meta> =>
  invoke<Meta>("get_meta", { side: args.side, header: args.header }).then(withShownName);

export const page = (args: {
  side: Side;
  start: number;
  count: number;
  columnStart: number;
  columnCount: number;
  aligned: boolean;
  filter: string;
  search: string;
  frozenRows?: number | null;
}): Promise<Page> =>
  invoke("page", {
    side: args.side,
    start: args.start,
    count: args.count,
    columnStart: args.columnStart,
    columnCount: args.columnCount,
    aligned: args.aligned,
    filter: args.filter,
    search: args.search,
    frozenRows: opt(args.frozenRows),
  });

export const changedSources = (): Promise<SourceChange[]> => invoke("changed_sources");

export const reloadSources = (sides: Side[]): Promise<null> => invoke("reload_sources", { sides });

export const runCompare = (rules: Rules): Promise<Summary> => invoke("run_compare", { rules });

export const cancel = (): Promise<null> => invoke("cancel");

export const detail = (index: number): Promise<ResultRow> => invoke("detail", { index });

export const readRow = (args: { side: Side; row: number; version: number }): Promise<Row> =>
  invoke("read_row", { side: args.side, row: args.row, version: args.version });

/** A position in the aligned view, or null when there is no difference to go to. */
export const navigate = (args: {
  current: number;
  direction: "first" | "last" | "prev" | "next";
  filter: string;
  search: string;
  frozenRows?: number | null;
}): Promise<number | null> =>
  invoke("navigate", {
    current: args.current,
    direction: args.direction,
    filter: args.filter,
    search: args.search,
    frozenRows: opt(args.frozenRows),
  });

export const edit = (args: { side: Side; request: EditRequest }): Promise<Meta> =>
  invoke<Meta>("edit", { side: args.side, request: args.request }).then(withShownName);

export const swap = (): Promise<null> => invoke("swap");

export const saveData = (args: { side: Side; path: string }): Promise<null> =>
  invoke("save_data", { side: args.side, path: args.path });

export const exportReport = (args: { path: string; filter: string; search: string }): Promise<null> =>
  invoke("export_report", { path: args.path, filter: args.filter, search: args.search });
