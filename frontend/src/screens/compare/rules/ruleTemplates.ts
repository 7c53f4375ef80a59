// Rule templates kept in the web view's local storage: reading, writing and translating the
// column ids of a stored template to the sheets now loaded.
import type { Mapping, Meta, Rules, Side } from "../../../bridge/records";
import { copyRules, sideName } from "../compareLogic";

export const TEMPLATE_STORAGE_KEY = "larkspire.templates.v1";

export interface TemplateField {
  id: number;
  name: string;
}

export interface RuleTemplate {
  name: string;
  rules: Rules;
  leftFields?: TemplateField[];
  rightFields?: TemplateField[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isInt = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v);
const isRow = (v: unknown): v is number => isInt(v) && v >= 0;
const isOptRow = (v: unknown) => v === null || v === undefined || isRow(v);

function validMapping(v: unknown): v is Mapping {
  return (
    isObject(v) &&
    isInt(v.left) &&
    isInt(v.right) &&
    typeof v.key === "boolean" &&
    typeof v.enabled === "boolean" &&
    typeof v.kind === "string"
  );
}

function validRules(v: unknown): v is Rules {
  if (!isObject(v)) return false;
  return (
    typeof v.mode === "string" &&
    isRow(v.headerLeft) &&
    isRow(v.headerRight) &&
    isRow(v.startLeft) &&
    isRow(v.startRight) &&
    isOptRow(v.endLeft) &&
    isOptRow(v.endRight) &&
    Array.isArray(v.mappings) &&
    v.mappings.every(validMapping) &&
    isInt(v.columnLeft) &&
    isInt(v.columnRight) &&
    ["trim", "ignoreCase", "emptyEqual", "ignoreEmpty", "formula"].every((k) => typeof v[k] === "boolean") &&
    typeof v.tolerance === "string"
  );
}

function validFields(v: unknown): v is TemplateField[] {
  return Array.isArray(v) && v.every((f) => isObject(f) && isInt(f.id) && typeof f.name === "string");
}

/** Reads one stored entry, or null when it is not a well-formed template. */
function readTemplate(v: unknown): RuleTemplate | null {
  if (!isObject(v) || typeof v.name !== "string" || v.name.trim() === "" || !validRules(v.rules)) return null;
  const template: RuleTemplate = {
    name: v.name,
    rules: copyRules({ ...v.rules, endLeft: v.rules.endLeft ?? null, endRight: v.rules.endRight ?? null }),
  };
  for (const key of ["leftFields", "rightFields"] as const) {
    if (v[key] === undefined) continue;
    if (!validFields(v[key])) return null;
    template[key] = (v[key] as TemplateField[]).map((f) => ({ id: f.id, name: f.name }));
  }
  return template;
}

/**
 * The template list of a stored text. Anything but a JSON array reads as an empty list, and
 * malformed entries are dropped, so one damaged entry cannot break the screen; of two entries with
 * the same name the later one stays.
 */
export function parseTemplates(text: string | null): RuleTemplate[] {
  if (text === null) return [];
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(data)) return [];
  const list: RuleTemplate[] = [];
  for (const entry of data) {
    const template = readTemplate(entry);
    if (!template) continue;
    const at = list.findIndex((t) => t.name === template.name);
    if (at >= 0) list.splice(at, 1);
    list.push(template);
  }
  return list;
}

export function loadStoredTemplates(storage: Pick<Storage, "getItem"> | null = safeStorage()): RuleTemplate[] {
  try {
    return parseTemplates(storage ? storage.getItem(TEMPLATE_STORAGE_KEY) : null);
  } catch {
    return [];
  }
}

export function storeTemplates(list: RuleTemplate[], storage: Pick<Storage, "setItem"> | null = safeStorage()): void {
  storage?.setItem(TEMPLATE_STORAGE_KEY, JSON.stringify(list));
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function fieldsOf(meta: Meta | null): TemplateField[] | undefined {
  if (!meta) return undefined;
  return meta.columns.map((c, i) => ({ id: c.id, name: meta.headers[i] ?? "" }));
}

export function buildTemplate(name: string, rules: Rules, left: Meta | null, right: Meta | null): RuleTemplate {
  const template: RuleTemplate = { name, rules: copyRules(rules) };
  const leftFields = fieldsOf(left);
  const rightFields = fieldsOf(right);
  if (leftFields) template.leftFields = leftFields;
  if (rightFields) template.rightFields = rightFields;
  return template;
}

/** The list with `template` in place of any of the same name, at the end. */
export function withTemplate(list: RuleTemplate[], template: RuleTemplate): RuleTemplate[] {
  return [...list.filter((t) => t.name !== template.name), template];
}

export function withoutTemplate(list: RuleTemplate[], name: string): RuleTemplate[] {
  return list.filter((t) => t.name !== name);
}

/**
 * The template's rules with every column id translated by header name to the sheets now loaded;
 * position mode keeps its ids. Fails with the message naming the first field that cannot be found
 * exactly once.
 */
export function translateTemplate(
  template: RuleTemplate,
  metas: Record<Side, Meta | null>,
): { ok: true; rules: Rules } | { ok: false; message: string } {
  const rules = copyRules(template.rules);
  if (rules.mode === "position") return { ok: true, rules };
  const translate = (side: Side, id: number): number | string => {
    const fields = side === "left" ? template.leftFields : template.rightFields;
    const name = fields?.find((f) => f.id === id)?.name ?? "";
    const fail = `模板字段“${name || id}”在${sideName(side)}侧缺失或重名，请手动重设映射。`;
    const meta = metas[side];
    if (!fields || name === "" || !meta) return fail;
    const candidates = meta.columns.filter((_, i) => meta.headers[i] === name);
    return candidates.length === 1 ? candidates[0].id : fail;
  };
  for (const mapping of rules.mappings) {
    for (const side of ["left", "right"] as const) {
      const id = translate(side, mapping[side]);
      if (typeof id === "string") return { ok: false, message: id };
      mapping[side] = id;
    }
  }
  for (const [side, key] of [
    ["left", "columnLeft"],
    ["right", "columnRight"],
  ] as const) {
    const id = translate(side, rules[key]);
    if (typeof id === "string") return { ok: false, message: id };
    rules[key] = id;
  }
  return { ok: true, rules };
}
