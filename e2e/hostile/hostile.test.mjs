// A loaded workbook swapped for a named pipe: every command that reads the file refuses it at once
// and the window keeps answering, with the session's edits intact.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, renameSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launch, waitFor } from "../lib/harness.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "qd-e2e-hostile-"));
const file = (name) => path.join(dir, name);
const cell = (value) => ({ value, kind: "text", formula: null });
const sheet = (name, ...lines) => ({ name, headers: ["编号", "名称"], rows: lines.map((l) => l.map(cell)) });

// A command answered within `ms`, or a failure naming it (a hang would otherwise end the whole run).
async function soon(s, command, args, ms = 15000) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${command} did not answer within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([s.invoke(command, args), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

describe("a loaded source swapped for a pipe", () => {
  let env, s;
  before(async () => {
    env = await launch();
    s = env.session;
    for (const [name, data] of [["左.xlsx", sheet("L", ["1", "甲"])], ["右.xlsx", sheet("R", ["1", "乙"])]]) {
      assert.deepEqual(await s.invoke("export_tables", { path: file(name), sources: [], sheets: [data] }), { ok: null });
    }
  });
  after(async () => {
    if (s?.driver) await s.screenshot("hostile-last").catch(() => {});
    await env?.done();
    rmSync(dir, { recursive: true, force: true });
  });

  test("refusals come at once and the window goes on answering", async () => {
    for (const side of ["left", "right"]) {
      const loaded = await soon(s, "load_book", { side, path: file(side === "left" ? "左.xlsx" : "右.xlsx"), sheet: null });
      assert.ok(loaded.ok, JSON.stringify(loaded));
    }
    const edited = await soon(s, "edit", {
      side: "left",
      request: { action: "cells", row: 1, col: 1, count: 0, values: [[cell("丙")]], version: 0 },
    });
    assert.equal(edited.ok?.version, 1);

    execFileSync("mkfifo", [file("pipe")]);
    renameSync(file("pipe"), file("右.xlsx"));

    const rules = {
      mode: "position", headerLeft: 1, headerRight: 1, startLeft: 2, startRight: 2, endLeft: null, endRight: null,
      mappings: [], columnLeft: 0, columnRight: 0, trim: true, ignoreCase: false, emptyEqual: true,
      ignoreEmpty: true, tolerance: "0", formula: false,
    };
    assert.deepEqual(await soon(s, "run_compare", { rules }), { err: "不是普通文件", type: "string", isError: false });
    assert.equal((await soon(s, "changed_sources", {})).err, "不是普通文件");
    assert.equal((await soon(s, "reload_sources", { sides: ["right"] })).err, "无法打开文件：不是普通文件");
    assert.equal((await soon(s, "load_book", { side: "right", path: file("右.xlsx"), sheet: null })).err,
      "无法打开文件：不是普通文件");

    // The workspace lock is free and the edit is still there.
    const meta = await soon(s, "get_meta", { side: "left", header: 1 });
    assert.equal(meta.ok?.version, 1);
    const page = await soon(s, "page", {
      side: "left", start: 0, count: 5, columnStart: 0, columnCount: 5, aligned: false, filter: "all", search: "",
    });
    assert.equal(page.ok?.rows[1].cells[1].value, "丙");

    // The page itself still reacts: the Excel comparison screen opens.
    await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.querySelector("strong").textContent === "Excel 对比").click()`);
    await s.find(".compare-workbench");
    await waitFor(async () => (await s.script(`return document.querySelector(".tool-list") === null`)) === true, 10000,
      "the home page gave way to the comparison screen");
    await new Promise((r) => setTimeout(r, 2000));  // its first paint, for the screenshot
    await s.screenshot("hostile-after-pipe");
  });
  test("a page of cells too long to hand over is refused, and the window goes on", async () => {
    // 26 rows of 80 cells of 32,767 characters: 68 MB of text once loaded, past the bound of one page.
    const long = file("长文本.xlsx");
    execFileSync("/usr/bin/python3", ["-c", `
import string, sys, zipfile
M = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
cols = [a + b for a in ["", "A", "B", "C"] for b in string.ascii_uppercase][:80]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr("xl/workbook.xml", '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>' % (M, R))
    z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % R)
    t = "x" * 32767
    z.writestr("xl/worksheets/sheet1.xml", '<worksheet xmlns="%s"><sheetData>' % M + "".join(
        '<row r="%d">' % r + "".join('<c r="%s%d" t="inlineStr"><is><t>%s</t></is></c>' % (c, r, t) for c in cols) + "</row>"
        for r in range(1, 27)) + "</sheetData></worksheet>")
`, long]);
    assert.equal((await soon(s, "load_book", { side: "left", path: long, sheet: null }, 60000)).ok?.rows, 26);
    const page = (count, columnCount) =>
      soon(s, "page", { side: "left", start: 0, count, columnStart: 0, columnCount, aligned: false, filter: "all", search: "" });
    assert.equal((await page(200, 80)).err, "本页单元格内容过多（超过 64 MB），无法一次取出；请缩小窗口或选区后重试");
    // A window of the size the grid asks for comes whole, through the host's packed answer (looked at
    // in the page: handing 29 MB on to the test through the driver would take longer than the answer).
    const window = await s.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const t0 = performance.now();
       window.__QUANDREL_HOST__.invoke("page", arguments[0]).then(
         (p) => done({ ms: Math.round(performance.now() - t0), rows: p.rows.length, last: p.rows[25].cells[17].value.length }),
         (e) => done({ err: String(e) }));`,
      { side: "left", start: 0, count: 50, columnStart: 0, columnCount: 18, aligned: false, filter: "all", search: "" });
    console.log(`page of 50 x 18 cells of 32,767 characters in the page: ${window.ms} ms`);
    assert.equal(window.rows, 26, JSON.stringify(window));
    assert.equal(window.last, 32767);
    assert.equal((await soon(s, "get_meta", { side: "left", header: 1 })).ok?.rows, 26);
  });
});
