// The rule templates kept on this machine: saving, deleting, and loading one onto the sides shown.
import { afterEach, describe, expect, it } from "vitest";
import type { Rules } from "../../../bridge/records";
import { removeFakeHost } from "../../../testing/fakeHost";
import { defaultRules } from "../compareLogic";
import { backEnd, meta, stopScopes, withBothSides } from "../composableTesting";
import { TEMPLATE_STORAGE_KEY, type RuleTemplate } from "./ruleTemplates";
import { useRuleTemplates } from "./useRuleTemplates";

afterEach(() => {
  stopScopes();
  removeFakeHost();
  localStorage.clear();
});

const keyTemplate = (rules: Partial<Rules>, rightName = "名称"): RuleTemplate => ({
  name: "月度",
  rules: {
    ...defaultRules(),
    mode: "key",
    mappings: [{ left: 1, right: 1, key: true, enabled: true, kind: "auto" }],
    ...rules,
  },
  leftFields: [
    { id: 0, name: "编号" },
    { id: 1, name: "名称" },
  ],
  rightFields: [
    { id: 0, name: "编号" },
    { id: 1, name: rightName },
  ],
});

describe("useRuleTemplates", () => {
  it("reads the stored templates at the start, saves the rules under a name and deletes them", () => {
    backEnd();
    localStorage.setItem(TEMPLATE_STORAGE_KEY, "[]");
    const { store, result } = withBothSides((store) => useRuleTemplates(store));
    expect(result.templates.value).toEqual([]);
    result.templateName.value = "  月度  ";
    result.saveRuleTemplate();
    expect(result.templates.value.map((t) => t.name)).toEqual(["月度"]);
    expect(JSON.parse(localStorage.getItem(TEMPLATE_STORAGE_KEY)!)[0].name).toBe("月度");
    expect([result.templateName.value, store.noticeText.value]).toEqual(["", "规则模板已保存到本机"]);
    result.deleteRuleTemplate("月度");
    expect(localStorage.getItem(TEMPLATE_STORAGE_KEY)).toBe("[]");
  });

  it("loads a template onto the sides shown: the rules, the headers read at its rows, the rules panel to check them", async () => {
    const atRow2 = meta("左.xlsx", ["编号", "名称"], { version: 9 });
    const { calls } = backEnd({
      get_meta: (args) => (args.side === "left" ? atRow2 : meta("右.xlsx", ["名称", "编号"])),
    });
    const { store, result } = withBothSides((store) => {
      store.hasResult.value = true;
      return useRuleTemplates(store);
    });
    result.openTemplates();
    await result.loadRuleTemplate(keyTemplate({ headerLeft: 2, startLeft: 3, headerRight: 2, startRight: 3 }));
    expect(calls.map(([, a]) => a)).toEqual([
      { side: "left", header: 2 },
      { side: "right", header: 2 },
    ]);
    expect(store.sideMeta.left).toEqual(atRow2);
    // The right 名称 is the first column now: the template's ids follow the names.
    expect([store.rules.mode, store.rules.headerLeft, store.rules.mappings[0].right]).toEqual(["key", 2, 0]);
    expect([result.templatesOpen.value, store.rulesOpen.value, store.hasResult.value]).toEqual([false, true, false]);
    expect(store.noticeText.value).toBe("已加载规则，请核验字段映射后执行");
  });

  it("a template that no longer fits changes nothing and opens the rules panel with its message", async () => {
    backEnd();
    const { store, result } = withBothSides((store) => useRuleTemplates(store));
    const before = JSON.stringify(store.rules);
    result.openTemplates();
    await result.loadRuleTemplate(keyTemplate({}, "客户"));
    expect(JSON.stringify(store.rules)).toBe(before);
    expect(store.errorText.value).toBe("模板字段“客户”在右侧缺失或重名，请手动重设映射。");
    expect([result.templatesOpen.value, store.rulesOpen.value]).toEqual([false, true]);
  });
});
