// The rule templates kept on this machine: saving the current rules under a name, loading one onto
// the sides shown (reading their headers at the template's own rows) and deleting one.
import { ref, shallowRef } from "vue";
import { commands, errorText as textOf } from "../../bridge";
import type { Meta, Side } from "../../bridge";
import { headerToRead } from "./compareLogic";
import {
  buildTemplate,
  loadStoredTemplates,
  storeTemplates,
  translateTemplate,
  withTemplate,
  withoutTemplate,
  type RuleTemplate,
} from "./ruleTemplates";
import { SIDES, type CompareState } from "./useCompareState";
import { whenMounted } from "../../shared/useScreenEvents";

export function useRuleTemplates(state: CompareState) {
  const { sideMeta, rules, errorText, noticeText, rulesOpen, metaHeader, setMeta, invalidateResult } = state;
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
      errorText.value = textOf(error);
      return;
    }
    templateName.value = "";
    noticeText.value = "规则模板已保存到本机";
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
      errorText.value = textOf(error);
      rulesOpen.value = true;
      return;
    }
    const outcome = translateTemplate(template, metas);
    templatesOpen.value = false;
    if (!outcome.ok) {
      errorText.value = outcome.message;
      rulesOpen.value = true;
      return;
    }
    for (const side of SIDES) {
      const fresh = metas[side];
      if (fresh && fresh !== sideMeta[side]) setMeta(side, fresh);
    }
    Object.assign(rules, outcome.rules);
    invalidateResult();
    rulesOpen.value = true;
    noticeText.value = "已加载规则，请核验字段映射后执行";
  }

  function deleteRuleTemplate(name: string) {
    templates.value = withoutTemplate(templates.value, name);
    try {
      storeTemplates(templates.value);
    } catch (error) {
      errorText.value = textOf(error);
    }
  }

  return { templatesOpen, templateName, templates, saveRuleTemplate, loadRuleTemplate, deleteRuleTemplate };
}
