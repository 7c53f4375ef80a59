// The association engine: joins, sums, groups, candidates and the copy-form test. No Vue, no bridge.
export * from "./types";
export {
  joinTables,
  JoinResult,
  keyText,
  textCell,
  emptyCell,
  plainCell,
  appendedFields,
  LinkError,
  JOIN_NEEDS,
} from "./join";
export { BASE_SLOT, columnHeader, fileColumns, followKeys, lostKeyText, outputColumns } from "./columns";
export { sumDecimals, DecimalError, NOT_NUMERIC, TOO_PRECISE } from "./decimal";
export {
  aggregateGroups,
  aggregateHeaders,
  NO_SUM_COLUMN,
  SHARED_SOURCE,
  EMPTY_GROUP,
  type ResultRows,
} from "./aggregate";
export { similarCandidates } from "./similar";
export * from "./blocker";
export { buildChain, intermediateTable, ResultTable, type ChainMemo } from "./chain";
export * from "./exportSheets";
