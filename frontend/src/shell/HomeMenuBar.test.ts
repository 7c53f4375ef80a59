import { afterEach, describe, expect, it } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { installFakeHost, removeFakeHost, settle } from "../testing/fakeHost";
import HomeMenuBar from "./HomeMenuBar.vue";
import { aboutOpen } from "./aboutState";

let wrapper: VueWrapper | undefined;

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  aboutOpen.value = false;
  removeFakeHost();
});

function mountBar() {
  wrapper = mount(HomeMenuBar, { attachTo: document.body });
  return wrapper;
}

const openMenus = (w: VueWrapper) =>
  w
    .findAll("details.menu")
    .filter((d) => (d.element as HTMLDetailsElement).open)
    .map((d) => d.find("summary").text());
const item = (w: VueWrapper, text: string) => w.findAll(".menu-popup button").find((b) => b.text() === text)!;

describe("HomeMenuBar menus", () => {
  it("has the two menus with their items", () => {
    const w = mountBar();
    expect(w.find("header.lk-menubar").attributes("aria-label")).toBe("首页菜单栏");
    expect(w.findAll("summary").map((s) => s.text())).toEqual(["会话", "帮助"]);
    expect(w.findAll(".menu-popup button").map((b) => b.text())).toEqual(["退出", "关于"]);
  });

  it("keeps at most one menu open: a title opens, closes or switches", async () => {
    const w = mountBar();
    const [session, help] = w.findAll("summary");
    await session.trigger("click");
    expect(openMenus(w)).toEqual(["会话"]);
    await help.trigger("click");
    expect(openMenus(w)).toEqual(["帮助"]);
    await help.trigger("click");
    expect(openMenus(w)).toEqual([]);
    await session.trigger("click");
    expect(openMenus(w)).toEqual(["会话"]);
  });

  it.each([
    ["Escape anywhere", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))],
    ["a pointer press outside the bar", () => document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }))],
    ["the window losing focus", () => window.dispatchEvent(new Event("blur"))],
  ])("closes the open menu on %s", async (_what, act) => {
    const w = mountBar();
    await w.findAll("summary")[1].trigger("click");
    act();
    await settle();
    expect(openMenus(w)).toEqual([]);
  });

  it("stays open on other keys and on presses inside the bar", async () => {
    const w = mountBar();
    await w.findAll("summary")[0].trigger("click");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    w.find("header").element.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    await settle();
    expect(openMenus(w)).toEqual(["会话"]);
  });

  it("removes its window listeners when unmounted", async () => {
    const w = mountBar();
    const details = w.findAll("details")[0].element as HTMLDetailsElement;
    await w.findAll("summary")[0].trigger("click");
    w.unmount();
    wrapper = undefined;
    window.dispatchEvent(new Event("blur"));
    expect(details.open).toBe(true);
  });

  // A focused item of a closed menu is hidden but still takes Enter and Space.
  it.each([
    ["Escape", "会话", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))],
    ["the window losing focus", "会话", () => window.dispatchEvent(new Event("blur"))],
    ["关于", "帮助", (w: VueWrapper) => (item(w, "关于").element as HTMLButtonElement).click()],
  ])("gives the focus of an item back to its menu title when %s closes the menu", async (_what, menu, act) => {
    installFakeHost();
    const w = mountBar();
    const title = w.findAll("summary").find((s) => s.text() === menu)!;
    await title.trigger("click");
    const button = w.find("details[open] .menu-popup button").element as HTMLButtonElement;
    button.focus();
    act(w);
    await settle();
    expect(openMenus(w)).toEqual([]);
    expect(document.activeElement).toBe(title.element);
  });

  it("关于 closes the menus and opens the About dialog", async () => {
    const w = mountBar();
    await w.findAll("summary")[1].trigger("click");
    await item(w, "关于").trigger("click");
    expect(aboutOpen.value).toBe(true);
    expect(openMenus(w)).toEqual([]);
  });
});

describe("HomeMenuBar quit", () => {
  it("is disabled in a plain browser", () => {
    const w = mountBar();
    expect(item(w, "退出").attributes("disabled")).toBeDefined();
  });

  it("destroys the window in the desktop host", async () => {
    const host = installFakeHost();
    const w = mountBar();
    await w.findAll("summary")[0].trigger("click");
    await item(w, "退出").trigger("click");
    expect(openMenus(w)).toEqual([]);
    expect(host.request).toHaveBeenCalledWith("window.destroy", {});
    // A second click while the first destroy is pending starts nothing.
    expect(item(w, "退出").attributes("disabled")).toBeDefined();
  });

  it("shows the host's refusal and lets the item be used again", async () => {
    const host = installFakeHost({
      request: () => {
        throw "not allowed";
      },
    });
    const w = mountBar();
    await item(w, "退出").trigger("click");
    await settle();
    expect(w.find('[role="alert"]').text()).toBe("退出失败：not allowed");
    expect(w.find('[role="alert"]').classes()).toContain("danger");
    expect(item(w, "退出").attributes("disabled")).toBeUndefined();

    host.request.mockImplementation(async () => null);
    await item(w, "退出").trigger("click");
    await settle();
    expect(w.find('[role="alert"]').exists()).toBe(false);
  });
});
