import { describe, expect, it } from "vitest";
import type { Meta } from "../../../bridge/records";
import { defaultRules } from "../compareLogic";
import {
  TEMPLATE_STORAGE_KEY,
  buildTemplate,
  loadStoredTemplates,
  parseTemplates,
  storeTemplates,
  translateTemplate,
  withTemplate,
  withoutTemplate,
  type RuleTemplate,
} from "./ruleTemplates";

const meta = (headers: string[], firstId = 0): Meta =>
  ({
    headers,
    columns: headers.map((_, i) => ({ id: firstId + i, source: i })),
  }) as unknown as Meta;

const good = (name: string): RuleTemplate => ({ name, rules: defaultRules(), leftFields: [{ id: 0, name: "编号" }] });

describe("parseTemplates", () => {
  it.each([
    ["no entry", null],
    ["text that is not JSON", "{oops"],
    ["an object", JSON.stringify({ name: "x", rules: defaultRules() })],
    ["a string", JSON.stringify("[]")],
    ["a number", "42"],
    ["null", "null"],
  ])("reads %s as an empty list", (_name, text) => {
    expect(parseTemplates(text)).toEqual([]);
  });

  it.each([
    ["a number", 7],
    ["null", null],
    ["no name", { rules: defaultRules() }],
    ["an empty name", { name: "  ", rules: defaultRules() }],
    ["no rules", { name: "a" }],
    ["rules without a mode", { name: "a", rules: { ...defaultRules(), mode: undefined } }],
    ["a mapping without ids", { name: "a", rules: { ...defaultRules(), mappings: [{ key: true }] } }],
    ["a tolerance that is a number", { name: "a", rules: { ...defaultRules(), tolerance: 0.5 } }],
    ["a field list that is not a list", { name: "a", rules: defaultRules(), leftFields: "编号" }],
    ["a field without an id", { name: "a", rules: defaultRules(), rightFields: [{ name: "编号" }] }],
  ])("drops an entry with %s and keeps the good ones", (_name, bad) => {
    const list = parseTemplates(JSON.stringify([good("one"), bad, good("two")]));
    expect(list.map((t) => t.name)).toEqual(["one", "two"]);
  });

  it("keeps stored ids, field lists and end rows as they were", () => {
    const rules = {
      ...defaultRules(),
      mode: "key",
      endLeft: 9,
      mappings: [{ left: 3, right: 7, key: true, enabled: true, kind: "number" }],
    };
    const [t] = parseTemplates(JSON.stringify([{ name: "k", rules, leftFields: [{ id: 3, name: "编号" }] }]));
    expect(t.rules).toEqual(rules);
    expect(t.leftFields).toEqual([{ id: 3, name: "编号" }]);
    expect(t.rightFields).toBeUndefined();
  });
});

describe("template list", () => {
  it("saving under an existing name replaces it at the end; deleting removes it", () => {
    let list = [good("a"), good("b")];
    list = withTemplate(list, { ...good("a"), rules: { ...defaultRules(), mode: "set" } });
    expect(list.map((t) => [t.name, t.rules.mode])).toEqual([
      ["b", "position"],
      ["a", "set"],
    ]);
    expect(withoutTemplate(list, "b").map((t) => t.name)).toEqual(["a"]);
  });

  it("stores the whole list under its key and reads it back", () => {
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    };
    storeTemplates([good("a")], storage);
    expect([...store.keys()]).toEqual([TEMPLATE_STORAGE_KEY]);
    expect(loadStoredTemplates(storage)).toEqual([good("a")]);
    const throwing = {
      getItem: () => {
        throw new Error("denied");
      },
    };
    expect(loadStoredTemplates(throwing)).toEqual([]);
  });

  it("records each loaded side's columns with their header texts", () => {
    const t = buildTemplate("n", defaultRules(), meta(["编号", ""]), null);
    expect(t.leftFields).toEqual([
      { id: 0, name: "编号" },
      { id: 1, name: "" },
    ]);
    expect("rightFields" in t).toBe(false);
  });
});

describe("translateTemplate", () => {
  const keyRules = {
    ...defaultRules(),
    mode: "key",
    mappings: [
      { left: 0, right: 10, key: true, enabled: true, kind: "auto" },
      { left: 1, right: 11, key: false, enabled: true, kind: "number" },
    ],
    columnLeft: 0,
    columnRight: 10,
  };
  const stored: RuleTemplate = {
    name: "t",
    rules: keyRules,
    leftFields: [
      { id: 0, name: "编号" },
      { id: 1, name: "金额" },
    ],
    rightFields: [
      { id: 10, name: "编号" },
      { id: 11, name: "金额" },
    ],
  };

  it("translates every id by header name to the current columns", () => {
    const outcome = translateTemplate(stored, {
      left: meta(["金额", "编号"], 20),
      right: meta(["x", "编号", "金额"], 30),
    });
    expect(outcome.ok).toBe(true);
    if (!outcome.ok) return;
    expect(outcome.rules.mappings.map((m) => [m.left, m.right])).toEqual([
      [21, 31],
      [20, 32],
    ]);
    expect([outcome.rules.columnLeft, outcome.rules.columnRight]).toEqual([21, 31]);
    expect(stored.rules.mappings[0].left).toBe(0);
  });

  it.each([
    [
      "a field now found twice on the left",
      { ...stored },
      meta(["编号", "编号", "金额"]),
      meta(["编号", "金额"], 10),
      "模板字段“编号”在左侧缺失或重名，请手动重设映射。",
    ],
    [
      "a field missing on the right",
      { ...stored },
      meta(["编号", "金额"]),
      meta(["编号"], 10),
      "模板字段“金额”在右侧缺失或重名，请手动重设映射。",
    ],
    [
      "no right field list",
      { ...stored, rightFields: undefined },
      meta(["编号", "金额"]),
      meta(["编号", "金额"], 10),
      "模板字段“10”在右侧缺失或重名，请手动重设映射。",
    ],
    [
      "the right side not loaded",
      { ...stored },
      meta(["编号", "金额"]),
      null,
      "模板字段“编号”在右侧缺失或重名，请手动重设映射。",
    ],
  ])("fails at %s", (_name, template, left, right, message) => {
    expect(translateTemplate(template, { left, right })).toEqual({ ok: false, message });
  });

  it("takes position-mode ids as stored", () => {
    const position = { ...stored, rules: { ...keyRules, mode: "position" }, rightFields: undefined };
    const outcome = translateTemplate(position, { left: null, right: null });
    expect(outcome).toEqual({ ok: true, rules: position.rules });
  });
});
