import { afterEach, describe, expect, test } from "vitest";
import { installFakeHost } from "../../../testing/fakeHost";
import { useLinkChain } from "../chain/useLinkChain";
import { base, endLinkScopes, linkScope, newNode } from "../linkTesting";
import { useLinkReview } from "./useLinkReview";

afterEach(endLinkScopes);

function setUp() {
  const { scope, store, run } = linkScope();
  store.baseTable.value = base;
  store.nodes.splice(0, store.nodes.length, newNode(1), newNode(2));
  const chain = run(() => useLinkChain(store));
  const r = run(() => useLinkReview(store, chain));
  // Selects the first row of the view with that status.
  const select = (status: string) => store.selectRow([...r.viewRows.value].findIndex((row) => row.status === status));
  return { store, r, select, scope };
}

describe("useLinkReview", () => {
  test("a view's rows and the selected one, which follows the stage", () => {
    const { store, r } = setUp();
    store.selectRow(2);
    expect(r.selected.value?.status).toBe("未匹配");
    store.showView("conflicts");
    expect([...r.viewRows.value].map((row) => row.status)).toEqual(["重复键待处理"]);
    // An inner join drops C3 from the result; the review still lists it.
    store.setJoin("inner");
    store.showView("unmatched");
    expect([...r.viewRows.value].map((row) => row.left)).toEqual([2]);
    store.selectRow(1);
    expect(r.selected.value).toBeNull();
    store.baseTable.value = null;
    expect([...r.viewRows.value]).toEqual([]);
  });

  test("a source row chosen for a held key is taken for that key, clearing the later nodes", () => {
    const { store, select, r } = setUp();
    store.nodes[1].options.manual = new Map([[0, 0]]);
    store.selectRow(-1);
    r.chooseDuplicate(2);
    expect([store.nodes[0].options.decisions.size, store.nodes[1].options.manual.size]).toEqual([0, 1]);
    select("重复键待处理");
    r.chooseDuplicate(2);
    expect([...store.nodes[0].options.decisions]).toEqual([['["B2"]', 2]]);
    expect(store.nodes[1].options.manual.size).toBe(0);
    expect(r.selected.value?.status).toBe("已匹配");
  });

  test("candidates of an unmatched row, on a single key pair only", () => {
    const { store, select, r } = setUp();
    select("未匹配");
    expect(r.candidates.value).toEqual([{ index: 3, score: 0.5 }]);
    select("重复键待处理");
    expect(r.candidates.value).toEqual([]);
    store.nodes[0].options.keys.push({ left: 1, right: 1 });
    select("未匹配");
    expect(r.candidates.value).toEqual([]);
  });

  test.each([
    { what: "confirmed", answer: "确认关联", manual: [[2, 3]], later: 0, error: "" },
    { what: "cancelled", answer: "取消", manual: [], later: 1, error: "" },
    { what: "a failing dialog", answer: new Error("对话框不可用"), manual: [], later: 1, error: "对话框不可用" },
  ])("a candidate $what", async ({ answer, manual, later, error }) => {
    const host = installFakeHost({
      request: () => {
        if (answer instanceof Error) throw answer.message;
        return answer;
      },
    });
    const { store, select, r } = setUp();
    store.nodes[1].options.manual = new Map([[0, 0]]);
    select("未匹配");
    await r.confirmCandidate(3);
    expect(host.request).toHaveBeenCalledWith("dialog.message", {
      message: "确认将当前主表记录关联到该候选？请先核对下方原始字段，名称相似度不能证明是同一主体。",
      title: "人工确认近似关联",
      kind: "warning",
      okLabel: "确认关联",
      cancelLabel: "取消",
      defaultButton: "ok",
    });
    expect([...store.nodes[0].options.manual]).toEqual(manual);
    expect(store.nodes[1].options.manual.size).toBe(later);
    expect(store.errorText.value).toBe(error);
  });

  test("a confirmation goes to the node it was asked on, and to none once that node is gone", async () => {
    let answer: (label: string) => void = () => {};
    installFakeHost({ request: () => new Promise<string>((resolve) => (answer = resolve)) });
    const { store, select, r } = setUp();
    select("未匹配");
    const asked = r.confirmCandidate(3);
    await Promise.resolve();
    // Meanwhile a node comes before it and another node is shown.
    store.nodes.unshift(newNode(3));
    store.showNode(2);
    answer("确认关联");
    await asked;
    expect(store.nodes.map((n) => n.options.manual.size)).toEqual([0, 1, 0]);

    store.showNode(0);
    const late = r.confirmCandidate(2);
    await Promise.resolve();
    store.nodes.splice(0, 1);
    answer("确认关联");
    await late;
    expect(store.nodes.map((n) => n.options.manual.size)).toEqual([1, 0]);
  });

  test("a confirmation answered after the screen is gone changes nothing", async () => {
    let answer: (label: string) => void = () => {};
    const host = installFakeHost({ request: () => new Promise<string>((resolve) => (answer = resolve)) });
    const { store, select, r, scope } = setUp();
    select("未匹配");
    const asked = r.confirmCandidate(3);
    await Promise.resolve();
    expect(host.request).toHaveBeenCalledTimes(1);
    scope.stop();
    answer("确认关联");
    await asked;
    expect(store.nodes.map((n) => n.options.manual.size)).toEqual([0, 0]);
  });
});
