// The application shell in the real program: home page, menu bar, About dialog, quitting and
// closing the window from the home page.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key, Origin } from "selenium-webdriver";
import { launch, waitFor } from "../lib/harness.mjs";

const openMenus = (s) =>
  s.script(`return [...document.querySelectorAll(".lk-menubar details.menu")]
    .filter((d) => d.open).map((d) => d.querySelector("summary").textContent)`);
const activeText = (s) => s.script("return document.activeElement ? document.activeElement.textContent.trim() : null");
const press = async (s, ...keys) => {
  const actions = s.driver.actions({ async: true });
  for (const key of keys) actions.sendKeys(key);
  await actions.perform();
};
// Lets the page paint what it just changed before the picture is taken.
const screenshot = async (s, name) => {
  await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`);
  await s.screenshot(name);
};
const focusOutline = (s) =>
  s.script(`const st = getComputedStyle(document.activeElement);
    return [st.outlineStyle, st.outlineWidth, st.outlineColor, st.outlineOffset]`);
const aboutShown = (s) => s.script('return document.querySelector(".about-dialog") !== null');

describe("home page, menus and About dialog", () => {
  let env;
  let s;
  before(async () => {
    env = await launch();
    s = env.session;
    await s.find(".tool-home .tool-list button");
  });
  after(async () => {
    if (s) await s.screenshot("shell-last").catch(() => {});
    if (env) await env.done();
  });

  test("the home page offers the four tools in order under its menu bar", async () => {
    const page = await s.script(`return {
      menus: [...document.querySelectorAll(".lk-menubar summary")].map((e) => e.textContent),
      items: [...document.querySelectorAll(".lk-menubar .menu-popup button")].map((e) => [e.textContent, e.disabled]),
      heading: document.querySelector(".home-content h1").textContent,
      line: document.querySelector(".home-content p").textContent,
      tools: [...document.querySelectorAll(".tool-list button")].map((b) =>
        [...b.children].map((c) => c.tagName.toLowerCase() + ":" + c.textContent)),
      font: getComputedStyle(document.body).fontSize,
    }`);
    assert.deepEqual(page, {
      menus: ["会话", "帮助"],
      items: [["退出", false], ["关于", false]],
      heading: "选择工具",
      line: "衡镜 · Quandrel · 所有数据在本机处理",
      tools: [
        ["strong:Excel 对比", "span:位置、主键及集合对比，定位差异并编辑数据。", "b:打开 →"],
        ["strong:关联补全", "span:按单字段或联合字段关联多表，补充字段、处理重复键并汇总。", "b:打开 →"],
        ["strong:文本比较", "span:双栏比较文本、定位差异、双向复制和编辑，Ctrl+S 保存原文件。", "b:打开 →"],
        ["strong:Word 对比", "span:结构化正文、表格和资源对比，导出差异报告。", "b:打开 →"],
      ],
      font: "12px",
    });
    await screenshot(s, "shell-home");
  });

  test("one menu opens at a time and Escape closes it", async () => {
    await s.click(".lk-menubar details.menu:nth-of-type(1) summary");
    assert.deepEqual(await openMenus(s), ["会话"]);
    await s.click(".lk-menubar details.menu:nth-of-type(2) summary");
    assert.deepEqual(await openMenus(s), ["帮助"]);
    // A title focused by the mouse draws no focus outline.
    assert.equal((await focusOutline(s))[0], "none");
    await screenshot(s, "shell-menu");
    await press(s, Key.ESCAPE);
    assert.deepEqual(await openMenus(s), []);

    // By keyboard: a menu closed with Escape from its item leaves the focus on its title, so the next
    // Enter opens the menu again rather than choosing the hidden 退出.
    await s.script(`document.querySelector(".lk-menubar summary").focus()`);
    await press(s, Key.ENTER, Key.TAB);
    assert.equal(await activeText(s), "退出");
    await press(s, Key.ESCAPE);
    assert.equal(await activeText(s), "会话");
    await press(s, Key.ENTER);
    assert.deepEqual(await openMenus(s), ["会话"]);
    assert.ok(s.running());
    await press(s, Key.ESCAPE);
  });

  test("switching to another window closes an open menu", async () => {
    const main = await s.mainWindowId();
    await s.xdotool("windowfocus", "--sync", main);
    await s.click(".lk-menubar details.menu:nth-of-type(2) summary");
    assert.deepEqual(await openMenus(s), ["帮助"]);
    // A native message box is another window; focusing it takes the focus from the page.
    const box = await s.startRequest("dialog.message", { message: "切换窗口", title: "菜单焦点" });
    await s.xdotool("windowfocus", "--sync", await s.windowId("^菜单焦点$"));
    await waitFor(async () => (await openMenus(s)).length === 0, 5000, "the menu to close");
    await s.xdotool("key", "Return");
    await box.settled();
    await s.xdotool("windowfocus", "--sync", main);
  });

  test("the About dialog shows the version, keeps the focus inside and closes with Escape", async () => {
    // Focus a tool button, then choose 关于 without moving the focus, so its return can be seen.
    await s.script(`document.querySelector(".tool-list button").focus();
      document.querySelectorAll(".lk-menubar .menu-popup button")[1].click();`);
    await s.find(".about-dialog");
    assert.equal(await activeText(s), "×");
    const dialog = await s.script(`const d = document.querySelector(".about-dialog");
      return { title: d.querySelector("#about-title").textContent, heading: d.querySelector("h2").textContent,
        version: d.querySelector("dd").textContent, inert: document.querySelector(".app-view").inert,
        hidden: document.querySelector(".app-view").getAttribute("aria-hidden") }`);
    assert.deepEqual(dialog, { title: "关于", heading: "衡镜 Quandrel", version: "0.6.5", inert: true, hidden: "true" });
    // The dialog's own rules win over the shared dialog classes they refine.
    const look = await s.script(`const st = (css) => getComputedStyle(document.querySelector(css));
      return { stack: st(".about-overlay").zIndex, websiteTop: st(".website-section").paddingTop,
        contentTop: st(".about-dialog .lk-dialog-content").paddingTop, width: st(".about-dialog").width,
        footer: st(".about-footer").justifyContent }`);
    assert.deepEqual(look, { stack: "1100", websiteTop: "0px", contentTop: "12px", width: "400px", footer: "flex-end" });
    await screenshot(s, "shell-about");

    const order = [];
    for (let i = 0; i < 4; i++) {
      await press(s, Key.TAB);
      order.push(await activeText(s));
    }
    assert.deepEqual(order, ["打开官网", "复制链接", "确定", "×"]);
    // Reached with the keyboard, a button draws the 1px focus outline just inside its edge.
    assert.deepEqual(await focusOutline(s), ["solid", "1px", "rgb(37, 130, 196)", "-1px"]);
    await s.driver.actions({ async: true }).keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await activeText(s), "确定");

    // 复制链接 puts the address on the system clipboard and says so.
    await s.click(".about-dialog .website-actions button:nth-of-type(2)");
    assert.equal(await s.text('.about-dialog [role="status"]'), "官网链接已复制");
    const copied = await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      navigator.clipboard.readText().then(done, (e) => done("read failed: " + e))`);
    assert.equal(copied, await s.script('return document.querySelector(".website-address").textContent'));
    await s.script('document.querySelector(".about-dialog button").focus()');
    await press(s, Key.ESCAPE);
    await waitFor(async () => !(await aboutShown(s)), 5000, "the dialog to close");
    assert.match(await activeText(s), /^Excel 对比/);
    assert.equal(await s.script('return document.querySelector(".app-view").hasAttribute("inert")'), false);
  });

  test("a click on the dimmed overlay closes the dialog, a click inside it does not", async () => {
    await s.click(".lk-menubar details.menu:nth-of-type(2) summary");
    await s.click(".lk-menubar details.menu:nth-of-type(2) .menu-popup button");
    await s.find(".about-dialog");
    await s.click(".about-dialog .lk-dialog-content");
    assert.equal(await aboutShown(s), true);
    // Selecting the address with the mouse and letting go over the overlay is no click on it.
    const address = await s.find(".about-dialog .website-address");
    await s.driver.actions({ async: true }).move({ origin: address }).press()
      .move({ x: 8, y: 300, origin: Origin.VIEWPORT }).release().perform();
    assert.equal(await aboutShown(s), true);
    await s.driver.actions({ async: true }).move({ x: 8, y: 300, origin: Origin.VIEWPORT }).click().perform();
    await waitFor(async () => !(await aboutShown(s)), 5000, "the dialog to close");
  });

  test("scroll bars take the thickness of their token", async () => {
    // offset size less client size is what a scroll bar takes from a scrolling box.
    const thickness = (size) =>
      s.script(`const root = document.documentElement;
        if (arguments[0]) root.style.setProperty("--lk-scroll-size", arguments[0]);
        const box = document.createElement("div");
        box.style.cssText = "position:fixed;left:0;top:0;width:100px;height:100px;overflow:scroll";
        document.body.appendChild(box);
        const taken = [box.offsetWidth - box.clientWidth, box.offsetHeight - box.clientHeight];
        box.remove();
        root.style.removeProperty("--lk-scroll-size");
        return taken;`, size);
    assert.deepEqual(await thickness(null), [16, 16]);
    assert.deepEqual(await thickness("20px"), [20, 20]);
  });

  test("the text tool's style sheet and script are linked only when it is first opened", async () => {
    // Resource timing has no entries for our own scheme, so the links the page adds are read.
    const linked = () =>
      s.script(`return [...document.querySelectorAll("link")].map((l) => [l.rel, new URL(l.href).pathname])
        .filter(([, p]) => p.startsWith("/assets/TextWorkbench-") || p.startsWith("/assets/WordWorkbench-"))
        .map(([rel, p]) => rel + " " + p.replace(/-.{8}\\.(\\w+)$/, ".$1"))`);
    assert.deepEqual(await linked(), []);
    await s.script(`[...document.querySelectorAll(".tool-list button")][2].click()`);
    await waitFor(async () => (await s.script('return document.querySelector(".app-view").children.length')) > 0,
      10000, "the text tool to appear");
    assert.deepEqual((await linked()).sort(), ["modulepreload /assets/TextWorkbench.js", "stylesheet /assets/TextWorkbench.css"]);
    assert.equal(await s.script('return document.querySelector(".tool-home")'), null);
    await screenshot(s, "shell-text-tool");
  });
});
