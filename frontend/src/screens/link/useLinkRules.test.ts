import { afterEach, describe, expect, test, vi } from "vitest";
import { computed, effectScope, reactive, ref, shallowRef } from "vue";
import { buildChain, type LinkRow, type SourceNode } from "../../engines/association";
import { options, table } from "../../engines/association/testTables";
import { installFakeHost, removeFakeHost } from "../../testing/fakeHost";
import { joinedInput, viewRowsOf } from "./linkLogic";
import { useLinkRules } from "./useLinkRules";

// A1 matched, B2 held with two hits, C3 unmatched (close to C4).
const base = table(["编号", "名称"], [["A1", "甲"], ["B2", "乙"], ["C3", "丙"]]);
const source = table(["编号", "部门"], [["A1", "销售部"], ["B2", "财务部"], ["B2", "运营部"], ["C4", "行政部"]]);
const newNode = (id: number): SourceNode => ({ id, table: source, path: "", header: 1, options: options() });

let stop = () => {};
afterEach(() => {
  stop();
  removeFakeHost();
});

function setUp() {
  const nodes = reactive([newNode(1), newNode(2)]);
  const currentNode = ref(0);
  const node = computed(() => nodes[currentNode.value]);
  const chain = computed(() => buildChain(base, nodes));
  const currentStage = computed(() => chain.value.stages[currentNode.value] ?? null);
  const currentInputColumns = computed(() => joinedInput(chain.value, currentNode.value, base));
  const selected = shallowRef<LinkRow | null>(null);
  const select = (status: string) => (selected.value = [...viewRowsOf(currentStage.value, "all")].find((r) => r.status === status)!);
  const errorText = ref("");
  const resetDecisions = vi.fn();
  const clearAfter = vi.fn();
  const scope = effectScope();
  const r = scope.run(() =>
    useLinkRules({ nodes, node, currentNode, currentStage, currentInputColumns, selected, errorText, resetDecisions, clearAfter }),
  )!;
  stop = () => scope.stop();
  return { nodes, currentNode, selected, select, errorText, resetDecisions, clearAfter, r };
}

describe("useLinkRules", () => {
  test("a key's column is kept by identity; key pairs come and go, never the last one; each clears the node's choices", () => {
    const { nodes, currentNode, r, resetDecisions } = setUp();
    const pair = nodes[0].options.keys[0];
    r.chooseKeyColumn(pair, 1);
    expect(pair).toEqual({ left: 1, right: 0, column: { id: JSON.stringify(["主表", "名称", 0]), header: "名称" } });
    r.removeKeyPair(0);
    expect(nodes[0].options.keys).toHaveLength(1);
    r.addKeyPair();
    r.removeKeyPair(0);
    expect(nodes[0].options.keys).toEqual([{ left: 0, right: 0 }]);
    expect(resetDecisions.mock.calls).toEqual([[0], [0], [0]]);
    // Behind held duplicates the second node has no input: the key keeps its position alone.
    currentNode.value = 1;
    r.chooseKeyColumn(nodes[1].options.keys[0], 2);
    expect(nodes[1].options.keys[0]).toEqual({ left: 2, right: 0, column: undefined });
    expect(resetDecisions).toHaveBeenLastCalledWith(1);
  });

  test("a source row chosen for a held key replaces the node's decisions whole and clears the later nodes", () => {
    const { nodes, select, r, clearAfter } = setUp();
    r.chooseDuplicate(2);
    expect(clearAfter).not.toHaveBeenCalled();
    const before = nodes[0].options.decisions;
    select("重复键待处理");
    r.chooseDuplicate(2);
    expect(nodes[0].options.decisions).not.toBe(before);
    expect([...nodes[0].options.decisions]).toEqual([['["B2"]', 2]]);
    expect(clearAfter).toHaveBeenCalledWith(0);
    r.onJoinChange();
    expect(clearAfter.mock.calls).toEqual([[0], [0]]);
  });

  test("candidates of an unmatched row, on a single key pair only", () => {
    const { nodes, select, r } = setUp();
    select("未匹配");
    expect(r.candidates.value).toEqual([{ index: 3, score: 0.5 }]);
    nodes[0].options.keys.push({ left: 1, right: 1 });
    select("未匹配");
    expect(r.candidates.value).toEqual([]);
  });

  test.each([
    { what: "confirmed", answer: "确认关联", manual: [[2, 3]], cleared: [[0]], error: "" },
    { what: "cancelled", answer: "取消", manual: [], cleared: [], error: "" },
    { what: "a failing dialog", answer: new Error("对话框不可用"), manual: [], cleared: [], error: "对话框不可用" },
  ])("a candidate $what", async ({ answer, manual, cleared, error }) => {
    const host = installFakeHost({
      request: () => {
        if (answer instanceof Error) throw answer.message;
        return answer;
      },
    });
    const { nodes, select, r, clearAfter, errorText } = setUp();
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
    expect([...nodes[0].options.manual]).toEqual(manual);
    expect(clearAfter.mock.calls).toEqual(cleared);
    expect(errorText.value).toBe(error);
  });

  test("a confirmation goes to the node it was asked on, and to none once that node is gone", async () => {
    let answer: (label: string) => void = () => {};
    installFakeHost({ request: () => new Promise<string>((resolve) => (answer = resolve)) });
    const { nodes, currentNode, select, r, clearAfter } = setUp();
    select("未匹配");
    const asked = r.confirmCandidate(3);
    await Promise.resolve();
    // Meanwhile a node comes before it and another node is shown.
    nodes.unshift(newNode(3));
    currentNode.value = 2;
    answer("确认关联");
    await asked;
    expect(nodes.map((n) => n.options.manual.size)).toEqual([0, 1, 0]);
    expect(clearAfter).toHaveBeenCalledWith(1);

    currentNode.value = 0;
    const late = r.confirmCandidate(2);
    await Promise.resolve();
    nodes.splice(0, 1);
    answer("确认关联");
    await late;
    expect(nodes.map((n) => n.options.manual.size)).toEqual([1, 0]);
    expect(clearAfter).toHaveBeenCalledTimes(1);
  });
});
