import { mount } from "@vue/test-utils";
import { describe, expect, test } from "vitest";
import type { Block, WordCell } from "../../../bridge";
import WordBlock from "./WordBlock.vue";

const cell = (text: string, span = 1, vertical = ""): WordCell => ({ text, span, vertical });
const block = (kind: string, text: string, rows: WordCell[][] = [], id = "word/document.xml#3"): Block => ({
  id,
  kind,
  text,
  heading: false,
  rows,
});
const show = (props: { block: Block | null; other?: Block | null; different?: boolean }) =>
  mount(WordBlock, { props: { other: null, different: false, doc: null, ...props } });

describe("WordBlock", () => {
  test.each([
    ["paragraph", "段落"],
    ["table", "表格"],
    ["resource", "资源"],
    ["link", "链接"],
    ["something else", "段落"],
  ])("a %s is captioned with its id and %s", (kind, label) => {
    expect(
      show({ block: block(kind, "x") })
        .find("small")
        .text(),
    ).toBe(`word/document.xml#3 · ${label}`);
  });

  test("a missing side is a placeholder", () => {
    expect(show({ block: null }).find(".word-missing").text()).toBe("— 缺失 —");
  });

  test("table cells show their vertical merge, span at most 100 columns and are marked where they differ", () => {
    const mine = block("table", "t", [
      [cell("甲", 2, "restart"), cell("乙", 150)],
      [cell("", 2, "continue"), cell("丙")],
    ]);
    const theirs = block("table", "t", [[cell("甲", 2, "restart"), cell("乙", 150)], [cell("", 1, "continue")]]);
    const cells = show({ block: mine, other: theirs, different: true }).findAll("td");
    expect(cells.map((c) => [c.text(), c.attributes("colspan"), c.classes("changed")])).toEqual([
      ["甲纵并：起始", "2", false],
      ["乙", "100", false],
      ["纵并：续并", "2", true],
      ["丙", "1", true],
    ]);
  });

  test("a changed paragraph marks the differing middle; an unchanged one shows its text", () => {
    const changed = show({
      block: block("paragraph", "交货期限为30日"),
      other: block("paragraph", "交货期限为45日"),
      different: true,
    });
    expect(changed.find("p mark").text()).toBe("30");
    expect(changed.find("p").text()).toBe("交货期限为30日");
    expect(
      show({ block: block("paragraph", "") })
        .find("p")
        .text(),
    ).toBe("");
    expect(
      show({ block: block("paragraph", "同") })
        .find("mark")
        .exists(),
    ).toBe(false);
  });
});
