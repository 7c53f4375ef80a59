import { afterEach, describe, expect, it } from "vitest";
import { askConfirm } from "../../shared/askConfirm";
import { installFakeHost, removeFakeHost } from "../../testing/fakeHost";
import {
  changedSourcesQuestion,
  discardEditsQuestion,
  reloadQuestion,
  saveDataQuestion,
  type Question,
} from "./questions";

afterEach(removeFakeHost);

// What the host's message box is asked for: the buttons it shows and the one Enter chooses.
async function asked(question: Question) {
  const host = installFakeHost({ request: () => null });
  await askConfirm(question.message, question.options);
  const [, args] = host.request.mock.calls[0] as [string, Record<string, string>];
  return { message: args.message, ok: args.okLabel, cancel: args.cancelLabel, default: args.defaultButton };
}

describe("the comparison screen's questions", () => {
  it.each<[string, Question, string, string, "ok" | "cancel"]>([
    // Yes drops the side's edits: Enter keeps them, on the 取消 the text tells the user to choose.
    ["unsaved edits", discardEditsQuestion("左"), "是", "取消", "cancel"],
    ["reload over unsaved edits", reloadQuestion(), "是", "否", "cancel"],
    ["changed sources with unsaved edits", changedSourcesQuestion(["左", "右"], true), "是(Y)", "否(N)", "cancel"],
    // Nothing unsaved is lost: reloading the changed file is what Enter does.
    ["changed clean sources", changedSourcesQuestion(["右"], false), "是(Y)", "否(N)", "ok"],
    // A new file is written; nothing loaded changes.
    ["save data as a new workbook", saveDataQuestion(), "是", "否", "ok"],
  ])("%s: buttons %s / %s, Enter answers %s", async (_, question, ok, cancel, defaultButton) => {
    const box = await asked(question);
    expect([box.ok, box.cancel, box.default]).toEqual([ok, cancel, defaultButton]);
    // Every button the text tells the user to choose is one the box shows.
    for (const [, named] of box.message.matchAll(/选择?[“"]?([^“”"，。\s]+?)[”"]?[，后]/g)) {
      expect([box.ok, box.cancel]).toContain(named);
    }
  });

  it("names the sides that changed and says when a reload drops edits", () => {
    expect(changedSourcesQuestion(["左", "右"], true).message).toBe(
      "左侧、右侧文件在磁盘上被修改了。重新加载并自动对比？\n重新加载将放弃这些文件尚未保存的编辑；如需保留，请选“否(N)”后先另存数据。",
    );
    expect(changedSourcesQuestion(["右"], false).message).toBe("右侧文件在磁盘上被修改了。重新加载并自动对比？");
    expect(discardEditsQuestion("右").message).toBe(
      "右侧有未保存修改。是否放弃这些修改？\n需要保留时请选择取消，先点击“另存数据”。",
    );
  });
});
