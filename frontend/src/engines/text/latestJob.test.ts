import { describe, expect, it } from "vitest";
import { LatestJobRunner, type JobWorker } from "./latestJob";

/** A worker that answers when the test says so, and records what it was sent. */
class FakeWorker implements JobWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  sent: Array<{ serial: number; payload: string }> = [];
  terminated = false;
  postMessage(message: unknown): void {
    this.sent.push(message as { serial: number; payload: string });
  }
  terminate(): void {
    this.terminated = true;
  }
  /** Answers the request sent n-th (0-based) with the payload in capitals. */
  answer(n = 0): void {
    const { serial, payload } = this.sent[n];
    this.onmessage?.({ data: { serial, result: payload.toUpperCase() } });
  }
}

function runner() {
  const workers: FakeWorker[] = [];
  const generations: number[] = [];
  const r = new LatestJobRunner<string, string>(() => {
    const w = new FakeWorker();
    workers.push(w);
    return w;
  });
  const run = (text: string) =>
    r.run((generation) => {
      generations.push(generation);
      return text;
    });
  return { r, run, workers, generations };
}

describe("LatestJobRunner", () => {
  it("answers a request from its worker and sends the next one to the same worker", async () => {
    const { run, workers, generations } = runner();
    const first = run("old");
    workers[0].answer(0);
    expect(await first).toBe("OLD");
    const second = run("new");
    workers[0].answer(1);
    expect(await second).toBe("NEW");
    expect(workers).toHaveLength(1);
    expect(generations).toEqual([1, 1]);
  });

  it("drops a late answer of old texts: the worker holding it is ended and the new request computed in a fresh one", async () => {
    const { run, workers, generations } = runner();
    const old = run("old");
    const latest = run("new");
    expect(await old).toBeNull();
    expect(workers[0].terminated).toBe(true);
    expect(workers[1].sent.map((m) => m.payload)).toEqual(["new"]);
    // The ended worker's answer comes anyway: it changes nothing.
    workers[0].answer(0);
    workers[1].answer(0);
    expect(await latest).toBe("NEW");
    // The fresh worker's generation tells the caller that it holds nothing of the old request.
    expect(generations).toEqual([1, 2]);
  });

  it("ignores an answer that carries another request's serial", async () => {
    const { run, workers } = runner();
    const job = run("a");
    workers[0].onmessage?.({ data: { serial: 99, result: "X" } });
    workers[0].answer(0);
    expect(await job).toBe("A");
  });

  it.each([
    [
      "a failure text of the worker",
      (w: FakeWorker) => w.onmessage?.({ data: { serial: w.sent[0].serial, error: "bad" } }),
      "bad",
    ],
    ["the worker failing", (w: FakeWorker) => w.onerror?.({}), "difference worker failed"],
  ])("rejects on %s", async (_, fail, message) => {
    const { run, workers } = runner();
    const job = run("a");
    fail(workers[0]);
    await expect(job).rejects.toThrow(message);
  });

  it("a failed worker is replaced on the next request", async () => {
    const { run, workers } = runner();
    const job = run("a");
    workers[0].onerror?.({});
    await expect(job).rejects.toThrow();
    const next = run("b");
    workers[1].answer(0);
    expect(await next).toBe("B");
    expect(workers[0].terminated).toBe(true);
  });

  it("stop ends the worker and answers the running request with null; the next request gets a fresh worker", async () => {
    const { r, run, workers, generations } = runner();
    const job = run("a");
    r.stop();
    expect(await job).toBeNull();
    expect(workers[0].terminated).toBe(true);
    const next = run("b");
    workers[1].answer(0);
    expect(await next).toBe("B");
    expect(generations).toEqual([1, 2]);
  });
});
