// The installed program: the build installed into a temporary DESTDIR with `cmake --install`, its
// desktop files validated, the program started from there, then the installed tree moved and started
// again from another folder. It finds its examples inside the installed tree and never in the source
// tree this test runs from.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launch, program, repoRoot } from "../lib/harness.mjs";

const buildDir = path.dirname(path.dirname(program));
const config = JSON.parse(readFileSync(path.join(repoRoot, "config", "app.json"), "utf8"));
const id = config.identifier;

const run = (cmd, args, env = process.env) => execFileSync(cmd, args, { env, encoding: "utf8", stdio: "pipe" });

// The compare tool's example paths as the installed program answers them.
const examplesOf = (s) => s.invoke("example_paths", { tool: "compare" });

describe("installed program", () => {
  let dest;
  before(() => {
    dest = mkdtempSync(path.join(os.tmpdir(), "quandrel-install-"));
    run("cmake", ["--install", buildDir, "--prefix", "/usr"], { ...process.env, DESTDIR: dest });
  });
  after(() => rmSync(dest, { recursive: true, force: true }));

  test("installs the program, its examples, desktop entry, icons and metainfo", () => {
    const usr = path.join(dest, "usr");
    for (const rel of [
      "bin/quandrel",
      "share/quandrel/examples/excel-compare/应收账款_9月.xlsx",
      "share/quandrel/examples/linkmatch/员工基础信息.xlsx",
      "share/quandrel/examples/word-compare/采购合同_原版.docx",
      `share/applications/${id}.desktop`,
      `share/icons/hicolor/32x32/apps/${id}.png`,
      `share/icons/hicolor/128x128/apps/${id}.png`,
      `share/metainfo/${id}.metainfo.xml`,
      "share/doc/quandrel/copyright",
    ])
      assert.ok(existsSync(path.join(usr, rel)), rel);
    const entry = readFileSync(path.join(usr, "share/applications", `${id}.desktop`), "utf8");
    for (const line of ["Name=Quandrel", `Name[zh_CN]=${config.productName}`, "Exec=quandrel", `Icon=${id}`,
      "Categories=Office;"])
      assert.ok(entry.split("\n").includes(line), line);
    run("desktop-file-validate", [path.join(usr, "share/applications", `${id}.desktop`)]);
    run("appstreamcli", ["validate", "--no-net", "--pedantic", path.join(usr, "share/metainfo", `${id}.metainfo.xml`)]);
  });

  test("the installed program starts and finds its examples in the installed tree", async () => {
    const env = await launch({ program: path.join(dest, "usr/bin/quandrel"), cwd: "/" });
    try {
      const s = env.session;
      assert.equal(await s.text(".home-content h1"), "选择工具");
      const r = await examplesOf(s);
      assert.deepEqual(Object.keys(r.ok ?? {}), ["left", "right"], JSON.stringify(r));
      for (const p of Object.values(r.ok)) {
        assert.ok(p.startsWith(path.join(dest, "usr/share/quandrel/examples") + "/"), p);
        assert.ok(existsSync(p), p);
      }
      await s.screenshot("install-home");
    } finally {
      await env.done();
    }
  });

  test("a moved installed tree still finds its own examples, and never the source tree's", async () => {
    const moved = path.join(dest, "elsewhere", "quandrel");
    mkdirSync(path.dirname(moved), { recursive: true });
    renameSync(path.join(dest, "usr"), moved);
    const env = await launch({ program: path.join(moved, "bin/quandrel"), cwd: os.tmpdir() });
    try {
      const s = env.session;
      const r = await examplesOf(s);
      assert.deepEqual(Object.keys(r.ok ?? {}), ["left", "right"], JSON.stringify(r));
      for (const p of Object.values(r.ok)) assert.ok(p.startsWith(path.join(moved, "share/quandrel/examples") + "/"), p);
      rmSync(path.join(moved, "share/quandrel"), { recursive: true });
      assert.equal((await examplesOf(s)).err, "无法确定资源目录");
    } finally {
      await env.done();
    }
  });
});
