import { describe, expect, test, vi } from "vitest";
import type { JobWorker } from "../../engines/text/latestJob";
import type { DiffAnswer } from "./diffMessages";

vi.mock("./editorSetup", async () => ({ monaco: (await import("./textTestFakes")).fakeMonaco }));
const { LatestDiffProvider } = await import("./diffProvider");

/** A model with an id, a version that each edit raises, and a text. */
class Model {
  private static ids = 0;
  readonly id = `model${++Model.ids}`;
  version = 1;
  constructor(public text: string) {}
  edit(text: string) {
    this.text = text;
    this.version++;
  }
  getAlternativeVersionId = () => this.version;
  getValue = () => this.text;
  getLineCount = () => this.text.split("\n").length;
  getLineMaxColumn = (line: number) => this.text.split("\n")[line - 1].length + 1;
  isDisposed = () => false;
}

/** A worker that answers when told to, with one changed line. */
function answeringWorker() {
  const asked: Array<{ serial: number }> = [];
  const worker: JobWorker = {
    onmessage: null,
    onerror: null,
    postMessage: (message) => void asked.push(message as { serial: number }),
    terminate() {},
  };
  const answer = (k: number) => {
    const result: DiffAnswer = { identical: false, quitEarly: false, changes: [[2, 3, 2, 3, undefined]], moves: [] };
    worker.onmessage?.({ data: { serial: asked[k].serial, result } });
  };
  return { worker, asked, answer };
}

const options = { ignoreTrimWhitespace: false, maxComputationTimeMs: 5000, computeMoves: false };
const token = { isCancellationRequested: false, onCancellationRequested: () => ({ dispose() {} }) };

describe("the difference provider", () => {
  test("answers the worker's difference of the texts it asked about", async () => {
    const { worker, answer } = answeringWorker();
    const provider = new LatestDiffProvider(
      () => false,
      () => worker,
    );
    const left = new Model("a\nb\nc");
    const right = new Model("a\nB\nc");
    const pending = provider.computeDiff(left as never, right as never, options, token as never);
    answer(0);
    const diff = await pending;
    expect(diff?.changes.map((c) => [c.original.startLineNumber, c.original.endLineNumberExclusive])).toEqual([[2, 3]]);
  });

  test("drops an answer for texts that changed while it was computed", async () => {
    const { worker, answer } = answeringWorker();
    const provider = new LatestDiffProvider(
      () => false,
      () => worker,
    );
    const left = new Model("a\nb\nc");
    const right = new Model("a\nB\nc");
    const pending = provider.computeDiff(left as never, right as never, options, token as never);
    // Another, shorter text went into the right side meanwhile.
    right.edit("x");
    answer(0);
    expect(await pending).toBeNull();
  });
});
