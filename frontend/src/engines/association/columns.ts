// Column identities along a chain, so that a choice made on a column stays on it when fields, field
// modes or nodes upstream move it to another position.
import { appendedFields } from "./join";
import type { ColumnId, KeyPair, LinkOptions, LinkTable } from "./types";

export const BASE_SLOT = "主表";

const cache = new WeakMap<LinkTable, Map<string, ColumnId[]>>();

/**
 * The identities of a table's columns as read in one slot: the slot, the header and its occurrence
 * among the slot's columns of that header. A reread of the same file (a reload after an outside
 * change) keeps them; a column that is no longer there has none.
 */
export function fileColumns(table: LinkTable, slot: string): ColumnId[] {
  let perSlot = cache.get(table);
  if (!perSlot) {
    perSlot = new Map();
    cache.set(table, perSlot);
  }
  let ids = perSlot.get(slot);
  if (!ids) {
    const seen = new Map<string, number>();
    ids = table.headers.map((header) => {
      const n = seen.get(header) ?? 0;
      seen.set(header, n + 1);
      return JSON.stringify([slot, header, n]);
    });
    perSlot.set(slot, ids);
  }
  return ids;
}

/** The identities of a join's output columns: the input's, then those of the fields it appends. */
export function outputColumns(
  inputIds: readonly ColumnId[],
  input: LinkTable,
  source: LinkTable,
  sourceIds: readonly ColumnId[],
  options: LinkOptions,
): ColumnId[] {
  return [...inputIds, ...appendedFields(input.headers, source.headers, options).map((f) => sourceIds[f])];
}

/**
 * The key pairs with each pair's column found again among the input's columns, and the pairs whose
 * column is gone. A pair without a column keeps its position.
 */
export function followKeys(
  keys: readonly KeyPair[],
  inputIds: readonly ColumnId[],
): { keys: KeyPair[]; lost: number[] } {
  const lost: number[] = [];
  const followed = keys.map((pair, k) => {
    if (!pair.column) return pair;
    const left = pair.column.id === "" ? -1 : inputIds.indexOf(pair.column.id);
    if (left < 0) lost.push(k);
    return left === pair.left ? pair : { ...pair, left };
  });
  return { keys: followed, lost };
}

export const lostKeyText = (node: number, headers: readonly string[]): string =>
  `来源表 ${node} 的关联字段“${headers.join("”“")}”已不在上游结果中，请重新选择关联字段。`;

/** The header a column had where it was read. */
export const columnHeader = (id: ColumnId): string => (JSON.parse(id) as [string, string, number])[1];
