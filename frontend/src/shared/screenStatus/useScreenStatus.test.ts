import { describe, expect, it } from "vitest";
import { effectScope, watch } from "vue";
import { useLatestAnswer, useScreenStatus } from "./useScreenStatus";

/** A promise the test settles by hand. */
function later<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe("useScreenStatus", () => {
  it("starts with the screen's first status and no message", () => {
    const s = useScreenStatus({ status: "准备就绪" });
    expect([s.busy.value, s.statusText.value, s.errorText.value, s.noticeText.value]).toEqual([
      false,
      "准备就绪",
      "",
      "",
    ]);
    s.showStatus("已打开");
    s.showNotice("已保存");
    s.showError("找不到文件");
    expect([s.statusText.value, s.noticeText.value, s.errorText.value]).toEqual(["已打开", "已保存", "找不到文件"]);
    s.clearMessages();
    expect([s.statusText.value, s.noticeText.value, s.errorText.value]).toEqual(["已打开", "", ""]);
  });

  it.each([
    ["the back end's message as it stands", "目标文件已存在，请另选文件名", "目标文件已存在，请另选文件名"],
    ["a failure of the page by its message", new Error("请重新加载主表"), "请重新加载主表"],
    ["anything else as text", 42, "42"],
  ])("shows %s", (_, error, shown) => {
    const s = useScreenStatus();
    s.showError(error);
    expect(s.errorText.value).toBe(shown);
  });

  it("is busy for the whole of a job, clears the earlier messages at its start and answers its result", async () => {
    const s = useScreenStatus();
    s.showError("旧的错误");
    s.showNotice("旧的提示");
    const read = later<string>();
    const job = s.runJob(async () => {
      s.showStatus("正在读取…");
      return await read.promise;
    });
    expect([s.busy.value, s.errorText.value, s.noticeText.value, s.statusText.value]).toEqual([
      true,
      "",
      "",
      "正在读取…",
    ]);
    read.resolve("内容");
    expect(await job).toBe("内容");
    expect(s.busy.value).toBe(false);
  });

  it("starts no job while another runs, unless it may overlap; busy until the last one ends", async () => {
    const s = useScreenStatus();
    const first = later();
    const second = later();
    const started: string[] = [];
    const one = s.runJob(async () => (started.push("one"), first.promise));
    expect(await s.runJob(async () => started.push("refused"))).toBeUndefined();
    const two = s.runJob(async () => (started.push("two"), second.promise), { overlap: true });
    expect(started).toEqual(["one", "two"]);
    first.resolve();
    await one;
    expect([s.jobs.value, s.busy.value]).toEqual([1, true]);
    second.resolve();
    await two;
    expect([s.jobs.value, s.busy.value]).toEqual([0, false]);
  });

  it("shows a failure, ends busy, and keeps the earlier alert when asked to", async () => {
    const s = useScreenStatus();
    s.showError("第一份失败");
    expect(
      await s.runJob(async () => Promise.reject("第二份失败"), {
        keepMessages: true,
        failed: (e) => s.showError(`${s.errorText.value}\n${e}`),
      }),
    ).toBeUndefined();
    expect([s.errorText.value, s.busy.value]).toEqual(["第一份失败\n第二份失败", false]);
    await s.runJob(async () => {
      throw new Error("页面出错");
    });
    expect(s.errorText.value).toBe("页面出错");
  });

  it("drops the failure of a job that a newer request overtook", async () => {
    const s = useScreenStatus();
    const latest = useLatestAnswer();
    const first = later();
    const outcomes: boolean[] = [];
    const one = s.runJob(
      async (job) => {
        await first.promise.catch((e) => {
          outcomes.push(job.current());
          throw e;
        });
      },
      { overlap: true, latest },
    );
    await s.runJob(async (job) => void outcomes.push(job.current()), { overlap: true, latest });
    first.reject("被取代的读取失败");
    await one;
    expect(outcomes).toEqual([true, false]);
    expect(s.errorText.value).toBe("");
  });

  it("takes a flag set by hand: true is one job, false is none", () => {
    const s = useScreenStatus();
    const seen: boolean[] = [];
    const scope = effectScope();
    scope.run(() => watch(s.busy, (now) => seen.push(now), { flush: "sync" }));
    s.busy.value = true;
    s.busy.value = true;
    expect(s.jobs.value).toBe(1);
    s.busy.value = false;
    expect(s.jobs.value).toBe(0);
    expect(seen).toEqual([true, false]);
    scope.stop();
  });
});

describe("useLatestAnswer", () => {
  it("keeps only the latest request current, none after a drop or once the screen is gone", () => {
    const scope = effectScope();
    const latest = scope.run(() => useLatestAnswer())!;
    const a = latest.take();
    const b = latest.take();
    expect([a(), b()]).toEqual([false, true]);
    latest.drop();
    expect(b()).toBe(false);
    const c = latest.take();
    expect(c()).toBe(true);
    scope.stop();
    expect(c()).toBe(false);
  });
});
