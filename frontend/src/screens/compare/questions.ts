// The questions the comparison screen asks before it drops or keeps work: their texts, their
// buttons and the button Enter chooses. A question whose OK button throws unsaved edits away starts
// on the button that keeps them, and a button the text names is one the box shows.
import type { AskOptions } from "../../bridge";

export interface Question {
  message: string;
  options: Partial<AskOptions>;
}

/** Opening another file over a side, leaving the screen or closing the window with its edits unsaved. */
export function discardEditsQuestion(sideName: string): Question {
  return {
    message: `${sideName}侧有未保存修改。是否放弃这些修改？\n需要保留时请选择取消，先点击“另存数据”。`,
    options: { title: "未保存的数据", kind: "warning", cancelLabel: "取消", defaultButton: "cancel" },
  };
}

/** The reload button while a side has unsaved edits. */
export function reloadQuestion(): Question {
  return {
    message: "重新加载会放弃未保存的编辑，是否继续？请先另存需要保留的数据。",
    options: { title: "重新加载文件", defaultButton: "cancel" },
  };
}

/**
 * Source files changed on disk. Reloading clean sides loses nothing, so yes is the default then;
 * when it would drop unsaved edits, the default keeps them.
 */
export function changedSourcesQuestion(sideNames: readonly string[], dropsEdits: boolean): Question {
  let message = `${sideNames.map((name) => `${name}侧`).join("、")}文件在磁盘上被修改了。重新加载并自动对比？`;
  if (dropsEdits) message += "\n重新加载将放弃这些文件尚未保存的编辑；如需保留，请选“否(N)”后先另存数据。";
  return {
    message,
    options: {
      title: "确认",
      kind: "warning",
      okLabel: "是(Y)",
      cancelLabel: "否(N)",
      defaultButton: dropsEdits ? "cancel" : "ok",
    },
  };
}

/** Saving a side's data as a new workbook: it writes a new file and changes nothing loaded. */
export function saveDataQuestion(): Question {
  return {
    message:
      "另存当前 Sheet 的数据到新 XLSX。不会保留其他 Sheet、原样式及图表；数值、文本、日期、布尔值和错误值按原类型保存，公式保存表达式及最近一次的结果。",
    options: { title: "另存数据范围", kind: "warning", defaultButton: "ok" },
  };
}
