import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import DiffNavigation from "./DiffNavigation.vue";

describe("DiffNavigation", () => {
  it("offers the four steps in order, each naming its key when the screen has one", () => {
    const w = mount(DiffNavigation, { props: { keys: { prev: "Alt+↑", next: "Alt+↓" }, iconSize: 16 } });
    const buttons = w.findAll("button");
    expect(buttons.map((b) => [b.attributes("aria-label"), b.attributes("title")])).toEqual([
      ["首个差异", "首个差异"],
      ["上一个差异", "上一个差异 Alt+↑"],
      ["下一个差异", "下一个差异 Alt+↓"],
      ["最后差异", "最后差异"],
    ]);
    expect(buttons.every((b) => b.classes("icon-button"))).toBe(true);
    expect(w.findAll("svg").map((svg) => svg.attributes("width"))).toEqual(["16", "16", "16", "16"]);
  });

  it("asks for the step clicked and none while disabled", async () => {
    const w = mount(DiffNavigation);
    for (const button of w.findAll("button")) await button.trigger("click");
    expect(w.emitted("go")).toEqual([["first"], ["prev"], ["next"], ["last"]]);
    await w.setProps({ disabled: true });
    await w.findAll("button")[1].trigger("click");
    expect(w.emitted("go")).toHaveLength(4);
    expect(w.findAll("button[disabled]")).toHaveLength(4);
  });
});
