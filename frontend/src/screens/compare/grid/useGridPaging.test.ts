import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { nextTick } from "vue";
import type { Meta, Page } from "../../../bridge/records";
import { installFakeHost, removeFakeHost, type FakeHost } from "../../../testing/fakeHost";
import { gridInScope, viewRow } from "./gridTesting";
import type { GridProps } from "./gridStore";
import { useGridPaging } from "./useGridPaging";

// A page call waits until the test answers it.
interface Call {
  args: Record<string, unknown>;
  resolve: (page: Page) => void;
  reject: (message: string) => void;
}

const pageOf = (from: number, n: number, total: number): Page => ({
  total,
  rows: Array.from({ length: n }, (_, i) => viewRow(from + i)),
});
const sheet = (extra: Partial<Meta> = {}) =>
  ({ path: "/a.xlsx", active: "S", version: 1, rows: 1000, merges: [], ...extra }) as unknown as Meta;

// Timers are fake here (frames are timers), so only the promise callbacks are let run.
const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

let host: FakeHost;
let calls: Call[];

beforeEach(() => {
  calls = [];
  host = installFakeHost();
  host.invoke.mockImplementation(
    (_command, args) =>
      new Promise((resolve, reject) => calls.push({ args, resolve: resolve as (p: Page) => void, reject })),
  );
  vi.useFakeTimers();
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => setTimeout(() => f(0), 16) as unknown as number);
  vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
});

afterEach(() => {
  removeFakeHost();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// The view's figures are the test's; a window of 600 px holds 16 columns.
function setup(extra: Partial<GridProps> = {}) {
  const { props, events, store, scope, run } = gridInScope({ meta: sheet(), ...extra });
  const view = { top: 0, height: 460, pitch: 23, columnStart: 0 };
  const trackView = vi.fn();
  const shown = vi.fn();
  const paging = run(() =>
    useGridPaging(store, { scale: { view: () => view, trackView, followPendingScroll: shown } }),
  );
  return { props, view, trackView, shown, onError: events.error, scope, store, paging };
}

describe("grid paging", () => {
  test("an answer overtaken by a newer state is dropped; the newer one is shown", async () => {
    const { props, trackView, shown, store, paging } = setup();
    paging.loadPage(true);
    props.filter = "diff";
    await nextTick();
    expect(calls.map((c) => c.args.filter)).toEqual(["all"]);
    calls[0].resolve(pageOf(0, 3, 3));
    await settle();
    // The first answer came under the old filter; its settling asks again, in the next frame.
    expect(store.loadedPage.value.total).toBe(0);
    await vi.advanceTimersByTimeAsync(16);
    expect(calls.map((c) => c.args.filter)).toEqual(["all", "diff"]);
    calls[1].resolve(pageOf(0, 2, 2));
    await settle();
    expect(store.loadedPage.value.rows.map((r) => r.row)).toEqual([0, 1]);
    expect([trackView.mock.calls.length, shown.mock.calls.length]).toEqual([1, 1]);
  });

  test("while busy nothing is asked for; the load runs once the job ends", async () => {
    const { props, paging } = setup({ busy: true });
    paging.loadPage(true);
    await expect(paging.prefetch(40)).resolves.toBeUndefined();
    expect(calls).toHaveLength(0);
    props.busy = false;
    await nextTick();
    expect(calls).toHaveLength(1);
  });

  test.each([
    // aligned, mode, the band's own call
    [false, "position", { start: 0, count: 2, aligned: false, filter: "all", search: "", frozenRows: 0 }],
    [true, "position", { start: 0, count: 2, aligned: true, filter: "all", search: "", frozenRows: 0 }],
    [true, "key", { start: 0, count: 2, aligned: false, filter: "all", search: "", frozenRows: 0 }],
  ])("a frozen band is asked for beside the page (aligned %s, %s mode)", async (aligned, mode, band) => {
    const { store, paging } = setup({ freezeHeader: true, headerRow: 2, aligned, mode });
    paging.loadPage(true);
    expect(calls).toHaveLength(2);
    expect(calls[0].args.frozenRows).toBe(2);
    expect(calls[1].args).toMatchObject(band);
    calls[0].resolve(pageOf(2, 5, 5));
    calls[1].resolve(pageOf(0, 2, 2));
    await settle();
    expect(store.frozenBand.value.map((r) => r.row)).toEqual([0, 1]);
    expect(store.frozenCount.value).toBe(2);
  });

  test("a jump takes the page fetched ahead for its place and asks for nothing more", async () => {
    const { view, store, paging } = setup();
    const ahead = paging.prefetch(500);
    expect(calls[0].args).toMatchObject({ start: 480, count: 100 });
    calls[0].resolve(pageOf(480, 100, 1000));
    await ahead;
    view.top = 500 * 23;
    paging.loadPage(true, true);
    expect(calls).toHaveLength(1);
    expect(store.pageStart.value).toBe(480);
    expect(store.cellAt(store.loadedPage.value.rows[0], 0)).toBeUndefined();
  });

  test("after the scope's end an answer on its way is dropped, no frame stays scheduled and nothing loads", async () => {
    const { props, onError, scope, store, paging } = setup();
    paging.loadPage(true);
    paging.scheduleLoad();
    expect(vi.getTimerCount()).toBe(1);
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
    calls[0].reject("请先打开文件");
    await settle();
    expect(onError).not.toHaveBeenCalled();
    expect(store.loadedPage.value.total).toBe(0);
    props.filter = "diff";
    props.meta = sheet({ version: 2 });
    await nextTick();
    // A load asked for by a piece that ends after paging (a column drag cut short) sends nothing either.
    paging.loadPage(true);
    await expect(paging.prefetch(40)).resolves.toBeUndefined();
    expect(calls).toHaveLength(1);
  });
});
