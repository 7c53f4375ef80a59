// Pure helpers of the Word comparison: alignment, character differences, layout mapping, report.
export * from "./align";
export * from "./span";
export * from "./preview";
export * from "./report";
