import { beforeEach, describe, expect, test, vi } from "vitest";
import type { Block } from "../../../bridge";
import { ALIGN_LIMIT_MESSAGE, alignBlocks, type BlockPair } from "../../../engines/word";
import { docAt, storeInScope } from "../wordTesting";
import { useWordAlignment } from "./useWordAlignment";

// The alignment answers when the test lets it: `answerNext` settles the oldest waiting one.
const worker = vi.hoisted(() => ({
  waiting: [] as {
    resolve: (pairs: BlockPair[]) => void;
    reject: (error: unknown) => void;
    trim: boolean;
    a: readonly Block[];
    b: readonly Block[];
  }[],
}));
vi.mock("./alignDocuments", () => ({
  alignDocuments: (a: readonly Block[], b: readonly Block[], trim: boolean) =>
    new Promise<BlockPair[]>((resolve, reject) => worker.waiting.push({ resolve, reject, trim, a, b })),
}));
const answerNext = async () => {
  const next = worker.waiting.shift()!;
  next.resolve(alignBlocks(next.a, next.b, next.trim));
  await Promise.resolve();
};

function aligned() {
  const { store, run, scope } = storeInScope();
  store.setDocument("left", docAt("/a/左.docx", ["甲", "乙 "]));
  store.setDocument("right", docAt("/a/右.docx", ["甲", "乙"]));
  return { store, scope, ...run(() => useWordAlignment(store)) };
}

beforeEach(() => {
  worker.waiting = [];
});

describe("useWordAlignment", () => {
  test("with both documents the pairs are found and the selection ends; with one there are none", async () => {
    const a = aligned();
    a.store.setCurrentPair(0);
    const done = a.recomputePairs();
    expect(a.store.currentPair.value).toBe(-1);
    await answerNext();
    await done;
    expect(a.store.pairs.value.map((pair) => pair.status)).toEqual(["相同", "修改"]);
    a.store.setDocuments({ left: a.store.documents.value.left, right: null });
    await a.recomputePairs();
    expect(worker.waiting).toEqual([]);
    expect(a.store.pairs.value).toEqual([]);
  });

  test("the alert goes when an alignment starts, unless it is to stay", async () => {
    const a = aligned();
    a.store.errorText.value = "甲失败";
    void a.recomputePairs({ keepMessages: true });
    expect(a.store.errorText.value).toBe("甲失败");
    void a.recomputePairs();
    expect(a.store.errorText.value).toBe("");
  });

  test("an alignment a newer one overtook changes nothing when it answers", async () => {
    const a = aligned();
    void a.recomputePairs();
    a.setIgnoreEdgeWhitespace(true);
    expect(worker.waiting.map((w) => w.trim)).toEqual([false, true]);
    await answerNext();
    expect(a.store.pairs.value).toEqual([]);
    await answerNext();
    expect(a.store.pairs.value.map((pair) => pair.status)).toEqual(["相同", "相同"]);
  });

  test("a refusal is shown and leaves no pairs; one overtaken is not shown", async () => {
    const a = aligned();
    void a.recomputePairs();
    void a.recomputePairs();
    worker.waiting.shift()!.reject(new Error("旧的失败"));
    worker.waiting.shift()!.reject(new Error(ALIGN_LIMIT_MESSAGE));
    await Promise.resolve();
    await Promise.resolve();
    expect(a.store.errorText.value).toBe(ALIGN_LIMIT_MESSAGE);
    expect(a.store.pairs.value).toEqual([]);
  });

  test("an answer that arrives once the screen is gone is dropped", async () => {
    const a = aligned();
    void a.recomputePairs();
    a.scope.stop();
    await answerNext();
    expect(a.store.pairs.value).toEqual([]);
  });
});
