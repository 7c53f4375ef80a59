import { afterEach, describe, expect, test } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { reactive } from "vue";
import type { Meta } from "../../../bridge/records";
import { defaultRules } from "../compareLogic";
import RulesPanel from "./RulesPanel.vue";

function meta(count: number): Meta {
  return {
    merges: [],
    path: "/data/a.xlsx",
    name: "a.xlsx",
    sheets: ["S"],
    active: "S",
    size: 1,
    modified: 0,
    rows: 2,
    columns: Array.from({ length: count }, (_, id) => ({ id, source: id })),
    headers: Array.from({ length: count }, (_, i) => `字段${i}`),
    version: 0,
    dirty: false,
    undo: 0,
    redo: 0,
  };
}

let wrapper: VueWrapper | null = null;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
});

describe("the mapping table", () => {
  // A sheet of n columns has n mapping rows; listing every right column in each of them made n²
  // options, which for 2,000 columns held the page up for minutes.
  test("a right-field choice lists the right columns only while it is in use", async () => {
    const rules = reactive({ ...defaultRules(), mode: "key" });
    rules.mappings = Array.from({ length: 300 }, (_, i) => ({
      left: i,
      right: i,
      key: i === 0,
      enabled: true,
      kind: "auto",
    }));
    wrapper = mount(RulesPanel, { props: { rules, leftMeta: meta(300), rightMeta: meta(300), busy: false } });
    const w = wrapper;
    // One option for the chosen right column and the four comparison kinds per row.
    expect(w.findAll(".mapping-table option")).toHaveLength(300 * 5);
    const second = w.find('select[aria-label="右侧字段2"]');
    expect(second.findAll("option").map((o) => o.text())).toEqual(["B · 字段1"]);
    expect((second.element as HTMLSelectElement).value).toBe("1");

    await second.trigger("focus");
    expect(second.findAll("option")).toHaveLength(300);
    await second.setValue("7");
    expect(rules.mappings[1].right).toBe(7);
    expect(w.emitted("changed")).toHaveLength(1);
    await second.trigger("blur");
    expect(second.findAll("option").map((o) => o.text())).toEqual(["H · 字段7"]);
  });
});
