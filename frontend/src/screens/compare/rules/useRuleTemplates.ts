// The rule templates kept on this machine: saving the current rules under a name, loading one onto
// the sides shown (reading their headers at the template's own rows) and deleting one.
import { ref, shallowRef } from "vue";
import { commands } from "../../../bridge";
import type { Meta, Side } from "../../../bridge";
import { SIDES } from "../../../shared/sides/sides";
import { whenMounted } from "../../../shared/useScreenEvents";
import { headerToRead } from "../compareLogic";
import type { CompareStore } from "../compareStore";
import {
  buildTemplate,
  loadStoredTemplates,
  storeTemplates,
  translateTemplate,
  withTemplate,
  withoutTemplate,
  type RuleTemplate,
} from "./ruleTemplates";

export type RuleTemplatesStore = Pick<
  CompareStore,
  | "sideMeta"
  | "rules"
  | "metaHeader"
  | "showError"
  | "showNotice"
  | "setMeta"
  | "setRulesOpen"
  | "replaceRules"
  | "invalidateResult"
>;

export function useRuleTemplates(store: RuleTemplatesStore) {
  const { sideMeta, rules, metaHeader } = store;
  const templatesOpen = ref(false);
  const templateName = ref("");
  const templates = shallowRef<RuleTemplate[]>([]);

  whenMounted(() => {
    templates.value = loadStoredTemplates();
  });

  function saveRuleTemplate() {
    const name = templateName.value.trim();
    if (name === "") return;
    templates.value = withTemplate(templates.value, buildTemplate(name, rules, sideMeta.left, sideMeta.right));
    try {
      storeTemplates(templates.value);
    } catch (error) {
      store.showError(error);
      return;
    }
    templateName.value = "";
    store.showNotice("规则模板已保存到本机");
  }

  // The template's field names are those of its own header rows: a side shown with other header rows
  // is read again at the template's row, and that reading is taken over only with the template.
  async function loadRuleTemplate(template: RuleTemplate) {
    const metas: Record<Side, Meta | null> = { left: sideMeta.left, right: sideMeta.right };
    try {
      for (const side of SIDES) {
        const header = headerToRead(side === "left" ? template.rules.headerLeft : template.rules.headerRight);
        if (metas[side] && header !== metaHeader(side)) metas[side] = await commands.getMeta({ side, header });
      }
    } catch (error) {
      templatesOpen.value = false;
      store.showError(error);
      store.setRulesOpen(true);
      return;
    }
    const outcome = translateTemplate(template, metas);
    templatesOpen.value = false;
    if (!outcome.ok) {
      store.showError(outcome.message);
      store.setRulesOpen(true);
      return;
    }
    for (const side of SIDES) {
      const fresh = metas[side];
      if (fresh && fresh !== sideMeta[side]) store.setMeta(side, fresh);
    }
    store.replaceRules(outcome.rules);
    store.invalidateResult();
    store.setRulesOpen(true);
    store.showNotice("已加载规则，请核验字段映射后执行");
  }

  function deleteRuleTemplate(name: string) {
    templates.value = withoutTemplate(templates.value, name);
    try {
      storeTemplates(templates.value);
    } catch (error) {
      store.showError(error);
    }
  }

  function openTemplates() {
    templatesOpen.value = true;
  }

  function closeTemplates() {
    templatesOpen.value = false;
  }

  return {
    templatesOpen,
    templateName,
    templates,
    saveRuleTemplate,
    loadRuleTemplate,
    deleteRuleTemplate,
    openTemplates,
    closeTemplates,
  };
}

export type RuleTemplates = ReturnType<typeof useRuleTemplates>;
