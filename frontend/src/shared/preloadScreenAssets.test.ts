import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { settle } from "../testing/fakeHost";

// Each test gets a fresh module, so the set of requested assets starts empty.
let preloadScreenAssets: typeof import("./preloadScreenAssets").preloadScreenAssets;

beforeEach(async () => {
  vi.resetModules();
  ({ preloadScreenAssets } = await import("./preloadScreenAssets"));
});

afterEach(() => {
  document.head.innerHTML = "";
});

const links = (rel: string) => [...document.head.querySelectorAll<HTMLLinkElement>(`link[rel="${rel}"]`)];
const hrefs = (rel: string) => links(rel).map((l) => l.getAttribute("href"));

function finish(path: string, outcome: "load" | "error") {
  const link = links("stylesheet").find((l) => l.getAttribute("href") === path);
  if (!link) throw new Error(`no style sheet ${path}`);
  link.dispatchEvent(new Event(outcome));
}

describe("preloadScreenAssets", () => {
  it("links the style sheet, announces the script and imports only after the style sheet loaded", async () => {
    const screen = { name: "screen" };
    const importer = vi.fn(async () => screen);
    const result = preloadScreenAssets(importer, ["assets/Text-a.js", "/assets/Text-a.css"]);
    await settle();

    expect(hrefs("stylesheet")).toEqual(["/assets/Text-a.css"]);
    expect(hrefs("modulepreload")).toEqual(["/assets/Text-a.js"]);
    expect(links("modulepreload")[0].crossOrigin).toBe("");
    expect(importer).not.toHaveBeenCalled();

    finish("/assets/Text-a.css", "load");
    await expect(result).resolves.toBe(screen);
    expect(importer).toHaveBeenCalledTimes(1);
  });

  it("requests each asset once, also when a second load starts before the first finished", async () => {
    const first = preloadScreenAssets(async () => 1, ["/assets/W.js", "/assets/W.css"]);
    const second = preloadScreenAssets(async () => 2, ["/assets/W.js", "/assets/W.css"]);
    await settle();
    finish("/assets/W.css", "load");
    await expect(first).resolves.toBe(1);
    await expect(second).resolves.toBe(2);
    await expect(preloadScreenAssets(async () => 3, ["/assets/W.js", "/assets/W.css"])).resolves.toBe(3);

    expect(hrefs("stylesheet")).toEqual(["/assets/W.css"]);
    expect(hrefs("modulepreload")).toEqual(["/assets/W.js"]);
  });

  it("skips a style sheet that the document already links", async () => {
    const existing = document.createElement("link");
    existing.rel = "stylesheet";
    existing.href = "/assets/main.css";
    document.head.appendChild(existing);

    await expect(preloadScreenAssets(async () => "ok", ["/assets/main.css"])).resolves.toBe("ok");
    expect(links("stylesheet")).toHaveLength(1);
  });

  it("rejects without importing when a style sheet fails, and requests it again on a retry", async () => {
    const importer = vi.fn(async () => "screen");
    const failed = preloadScreenAssets(importer, ["/assets/T.js", "/assets/T.css"]);
    await settle();
    finish("/assets/T.css", "error");
    await expect(failed).rejects.toThrow("/assets/T.css");
    expect(importer).not.toHaveBeenCalled();
    expect(links("stylesheet")).toHaveLength(0);

    const retry = preloadScreenAssets(importer, ["/assets/T.js", "/assets/T.css"]);
    await settle();
    expect(hrefs("stylesheet")).toEqual(["/assets/T.css"]);
    finish("/assets/T.css", "load");
    await expect(retry).resolves.toBe("screen");
  });

  it("passes on a failed import, keeping the style sheet that did arrive", async () => {
    const importer = vi.fn().mockRejectedValueOnce(new Error("import failed")).mockResolvedValueOnce("screen");
    const failed = preloadScreenAssets(importer, ["/assets/X.js", "/assets/X.css"]);
    await settle();
    finish("/assets/X.css", "load");
    await expect(failed).rejects.toThrow("import failed");

    await expect(preloadScreenAssets(importer, ["/assets/X.js", "/assets/X.css"])).resolves.toBe("screen");
    expect(hrefs("stylesheet")).toEqual(["/assets/X.css"]);
    expect(hrefs("modulepreload")).toEqual(["/assets/X.js"]);
  });

  it("imports directly when there are no assets", async () => {
    await expect(preloadScreenAssets(async () => "zip", [])).resolves.toBe("zip");
    expect(document.head.children).toHaveLength(0);
  });
});
