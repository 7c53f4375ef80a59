import { afterEach, describe, expect, it } from "vitest";
import type { Document } from "../../../bridge";
import { installFakeHost, removeFakeHost } from "../../../testing/fakeHost";
import { loadWordPackage } from "./wordPackage";

afterEach(removeFakeHost);

const documentAt = (path: string): Document => ({ path, fingerprint: "ab".repeat(32), blocks: [], warnings: [] });

describe("loadWordPackage", () => {
  it.each([
    ["binary data, as the desktop host hands it over", () => new Uint8Array([80, 75, 3, 4, 0, 255])],
    ["the command's JSON array of numbers", () => [80, 75, 3, 4, 0, 255]],
  ])("gives the package's bytes from %s", async (_form, answer) => {
    const host = installFakeHost({ invoke: answer });
    const doc = documentAt("/tmp/合同.docx");
    const bytes = await loadWordPackage(doc);
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([80, 75, 3, 4, 0, 255]);
    expect(host.invoke).toHaveBeenCalledWith("word_package", { path: doc.path, fingerprint: doc.fingerprint });
  });

  it("uses binary data as it arrives, without copying it", async () => {
    const answer = new Uint8Array(1 << 20);
    installFakeHost({ invoke: () => answer });
    expect(await loadWordPackage(documentAt("/tmp/big.docx"))).toBe(answer);
  });

  it("asks once per document, and again after a refusal", async () => {
    let refuse = true;
    const host = installFakeHost({
      invoke: () => {
        if (refuse) throw "源文件已变化，请重新打开后预览";
        return new Uint8Array([1]);
      },
    });
    const doc = documentAt("/tmp/changed.docx");
    await expect(loadWordPackage(doc)).rejects.toBe("源文件已变化，请重新打开后预览");
    refuse = false;
    const first = loadWordPackage(doc);
    expect(loadWordPackage(doc)).toBe(first);
    expect([...(await first)]).toEqual([1]);
    expect(host.invoke).toHaveBeenCalledTimes(2);
  });
});
