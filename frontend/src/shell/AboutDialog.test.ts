import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { nextTick } from "vue";
import { installFakeHost, removeFakeHost, settle } from "../testing/fakeHost";
import AboutDialog from "./AboutDialog.vue";
import { aboutInfo, aboutOpen } from "./aboutState";

let wrapper: VueWrapper | undefined;
let opener: HTMLButtonElement;

beforeEach(() => {
  opener = document.createElement("button");
  opener.textContent = "opener";
  document.body.appendChild(opener);
  opener.focus();
  wrapper = mount(AboutDialog, { attachTo: document.body });
});

afterEach(() => {
  aboutOpen.value = false;
  wrapper?.unmount();
  document.body.innerHTML = "";
  removeFakeHost();
  vi.restoreAllMocks();
});

async function open() {
  aboutOpen.value = true;
  await settle();
}

const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
const button = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>(".about-dialog button")].find((b) => b.textContent === text)!;
const statusText = () => document.querySelector('[role="status"]')?.textContent ?? "";
const part = (css: string) => document.querySelector<HTMLElement>(css)!;
const overlay = () => document.querySelector<HTMLElement>(".about-overlay")!;
// A pointer pressed on one element and released on another: the click lands on both's common ancestor.
const pressAndClick = (pressed: Element, clicked: Element) => {
  pressed.dispatchEvent(new Event("pointerdown", { bubbles: true }));
  clicked.dispatchEvent(new MouseEvent("click", { bubbles: true }));
};
const key = (target: Element, init: KeyboardEventInit) => {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
};

describe("AboutDialog", () => {
  it("is rendered into the body only while open, with the product record", async () => {
    expect(dialog()).toBeNull();
    await open();
    const d = dialog()!;
    expect(d.parentElement!.parentElement).toBe(document.body);
    expect(d.getAttribute("aria-modal")).toBe("true");
    expect(d.getAttribute("aria-labelledby")).toBe("about-title");
    expect(document.getElementById("about-title")!.textContent).toBe("关于");
    expect(d.querySelector("h2")!.textContent).toMatch(/^衡镜\s+Quandrel$/);
    expect([...d.querySelectorAll("dt")].map((e) => e.textContent)).toEqual(["版本号", "官网地址"]);
    expect(d.querySelector("dd")!.textContent).toBe("0.6.5");
    expect(d.textContent).toContain(aboutInfo.website);
    expect([...d.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["×", "打开官网", "复制链接", "确定"]);
    expect(button("×").getAttribute("aria-label")).toBe("关闭关于");
  });

  it("focuses the close button, and Escape closes and gives the focus back", async () => {
    await open();
    expect(document.activeElement).toBe(button("×"));
    const event = key(button("×"), { key: "Escape" });
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(aboutOpen.value).toBe(false);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("keeps Tab among its buttons", async () => {
    await open();
    const first = button("×");
    const last = button("确定");
    last.focus();
    expect(key(last, { key: "Tab" }).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(first);
    expect(key(first, { key: "Tab", shiftKey: true }).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(last);
    // Inside the ring Tab keeps its default behaviour.
    button("打开官网").focus();
    expect(key(button("打开官网"), { key: "Tab" }).defaultPrevented).toBe(false);
  });

  it.each([
    ["×", () => button("×").click()],
    ["确定", () => button("确定").click()],
    ["a click on the overlay", () => pressAndClick(overlay(), overlay())],
  ])("closes with %s", async (_what, act) => {
    await open();
    act();
    await settle();
    expect(aboutOpen.value).toBe(false);
  });

  it("takes the focus itself when its text is clicked, so Escape still reaches it", async () => {
    await open();
    dialog()!.focus();
    expect(document.activeElement).toBe(dialog());
    key(dialog()!, { key: "Escape" });
    await settle();
    expect(aboutOpen.value).toBe(false);
  });

  it.each([
    ["a click on its frame", () => pressAndClick(dialog()!, dialog()!)],
    ["a click on its content", () => pressAndClick(part(".lk-dialog-content"), part(".lk-dialog-content"))],
    ["selecting the address and letting go on the overlay", () => pressAndClick(part(".website-address"), overlay())],
    ["a click on the overlay that no press began", () => overlay().click()],
  ])("stays open on %s", async (_what, act) => {
    await open();
    act();
    await nextTick();
    expect(aboutOpen.value).toBe(true);
  });

  it("keeps Tab among its buttons when its frame has the focus", async () => {
    await open();
    dialog()!.focus();
    expect(key(dialog()!, { key: "Tab", shiftKey: true }).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(button("确定"));
    dialog()!.focus();
    expect(key(dialog()!, { key: "Tab" }).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(button("×"));
  });

  it("does not give the focus back to an element that left the document", async () => {
    await open();
    opener.remove();
    aboutOpen.value = false;
    await settle();
    expect(document.activeElement).not.toBe(opener);
  });

  it("opens the website in a new tab in a plain browser", async () => {
    const openTab = vi.spyOn(window, "open").mockImplementation(() => null);
    await open();
    button("打开官网").click();
    await settle();
    expect(openTab).toHaveBeenCalledWith(aboutInfo.website, "_blank", "noopener,noreferrer");
    expect(statusText()).toBe("已打开官网");
  });

  it.each([
    ["succeeds", () => null, "已打开官网"],
    [
      "fails",
      () => {
        throw "无法打开默认浏览器，请复制官网链接后打开";
      },
      "无法打开默认浏览器，请复制官网链接后打开",
    ],
  ])("reports when the desktop command %s", async (_what, answer, text) => {
    const host = installFakeHost({ invoke: answer });
    await open();
    button("打开官网").click();
    await settle();
    expect(host.invoke).toHaveBeenCalledWith("open_official_website", {});
    expect(statusText()).toBe(text);
  });

  it.each([
    ["accepts", () => Promise.resolve(), "官网链接已复制"],
    ["refuses", () => Promise.reject(new Error("denied")), "复制失败，请选中官网地址手动复制"],
  ])("copies the link and reports when the clipboard %s", async (_what, writeText, text) => {
    const write = vi.fn(writeText);
    Object.defineProperty(navigator, "clipboard", { value: { writeText: write }, configurable: true });
    await open();
    button("复制链接").click();
    await settle();
    expect(write).toHaveBeenCalledWith(aboutInfo.website);
    expect(statusText()).toBe(text);
  });

  it("shows no status from an earlier opening", async () => {
    vi.spyOn(window, "open").mockImplementation(() => null);
    await open();
    button("打开官网").click();
    await settle();
    expect(statusText()).toBe("已打开官网");
    aboutOpen.value = false;
    await settle();
    await open();
    expect(document.querySelector('[role="status"]')).toBeNull();
  });
});
