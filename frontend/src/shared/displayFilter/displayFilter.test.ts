import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import DisplayFilters from "./DisplayFilters.vue";
import { passesFilter, type DisplayFilter } from "./displayFilter";

describe("passesFilter", () => {
  it.each([
    ["all", true, true],
    ["all", false, true],
    ["diff", true, false],
    ["diff", false, true],
    ["same", true, true],
    ["same", false, false],
  ] as const)("under %s an item that is the same (%s) is shown: %s", (filter, same, shown) => {
    expect(passesFilter(filter, same)).toBe(shown);
  });
});

describe("DisplayFilters", () => {
  const buttons = (w: ReturnType<typeof mount>) => w.findAll("button");

  it("marks the chosen filter, with the pressed state unless the screen draws none", async () => {
    const w = mount(DisplayFilters, { props: { modelValue: "diff" as DisplayFilter } });
    expect(w.attributes("role")).toBe("group");
    expect(w.attributes("aria-label")).toBe("显示结果");
    expect(buttons(w).map((b) => [b.text(), b.attributes("title"), b.attributes("aria-label")])).toEqual([
      ["*", "显示所有", "显示所有"],
      ["≠", "显示差异项", "显示差异项"],
      ["=", "显示相同行", "显示相同行"],
    ]);
    expect(buttons(w).map((b) => b.classes("selected"))).toEqual([false, true, false]);
    expect(buttons(w).map((b) => b.attributes("aria-pressed"))).toEqual(["false", "true", "false"]);
    await w.setProps({ pressed: false });
    expect(buttons(w).map((b) => b.attributes("aria-pressed"))).toEqual([undefined, undefined, undefined]);
  });

  it("asks for the filter clicked and does nothing while disabled", async () => {
    const w = mount(DisplayFilters, { props: { modelValue: "all" as DisplayFilter } });
    await buttons(w)[2].trigger("click");
    expect(w.emitted("update:modelValue")).toEqual([["same"]]);
    await w.setProps({ disabled: true });
    expect(buttons(w).every((b) => b.attributes("disabled") !== undefined)).toBe(true);
    await buttons(w)[1].trigger("click");
    expect(w.emitted("update:modelValue")).toHaveLength(1);
  });
});
