import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import CompareFileActions from "./CompareFileActions.vue";
import SheetSelect from "./SheetSelect.vue";

describe("SheetSelect", () => {
  it("shows its label and one option per sheet, and reports another choice without taking it", async () => {
    const w = mount(SheetSelect, { props: { sheets: ["一月", "二月"], modelValue: "一月", label: "左侧Sheet" } });
    expect(w.find("label.lk-sheet-picker").text()).toContain("左侧Sheet");
    const select = w.find("select");
    expect(select.attributes("aria-label")).toBe("左侧Sheet");
    expect(w.findAll("option").map((o) => [o.attributes("value"), o.text()])).toEqual([
      ["一月", "一月"],
      ["二月", "二月"],
    ]);
    await select.setValue("二月");
    expect(w.emitted("change")).toEqual([["二月"]]);
    expect((select.element as HTMLSelectElement).value).toBe("一月");
    await w.setProps({ modelValue: "二月" });
    expect((select.element as HTMLSelectElement).value).toBe("二月");
  });

  it("emits nothing for the active sheet, defaults its label, and can be disabled with no sheets", async () => {
    const w = mount(SheetSelect, { props: { sheets: ["S"], modelValue: "S" } });
    expect(w.find("select").attributes("aria-label")).toBe("Sheet");
    await w.find("select").setValue("S");
    expect(w.emitted("change")).toBeUndefined();

    const empty = mount(SheetSelect, { props: { sheets: [], modelValue: "", disabled: true } });
    expect(empty.findAll("option")).toHaveLength(0);
    expect(empty.find("select").attributes("disabled")).toBeDefined();
  });
});

describe("CompareFileActions", () => {
  it.each([
    [{ busy: false, canReload: true, canSwap: true }, [false, false]],
    [{ busy: true, canReload: true, canSwap: true }, [true, true]],
    [{ busy: false, canReload: false, canSwap: true }, [true, false]],
    [{ busy: false, canReload: true, canSwap: false }, [false, true]],
  ])("with %j disables reload and swap: %j", (props, disabled) => {
    const w = mount(CompareFileActions, { props });
    expect(w.findAll("button").map((b) => b.attributes("disabled") !== undefined)).toEqual(disabled);
  });

  it("lays out dividers around the two labelled buttons and emits their events", async () => {
    const w = mount(CompareFileActions, { props: { busy: false, canReload: true, canSwap: true } });
    const group = w.find(".lk-compare-file-actions");
    expect(group.attributes("role")).toBe("group");
    expect(group.attributes("aria-label")).toBe("文件操作");
    expect([...group.element.children].map((c) => c.getAttribute("aria-label") ?? c.getAttribute("role"))).toEqual([
      "separator",
      "重新加载文件",
      "交换两侧",
      "separator",
    ]);
    expect(w.findAll("button svg")).toHaveLength(2);
    const [reload, swap] = w.findAll("button");
    await reload.trigger("click");
    await swap.trigger("click");
    expect(Object.keys(w.emitted())).toEqual(expect.arrayContaining(["reload", "swap"]));
  });
});
