import { describe, expect, test } from "vitest";
import { storeInScope } from "../wordTesting";
import { splitPercent, useSplitDrag } from "./useSplitDrag";

describe("splitPercent", () => {
  // pointer x over a panel from 100 to 500 → the left side's share
  test.each([
    { x: 300, share: 50 },
    { x: 200, share: 25 },
    { x: 120, share: 20 },
    { x: 40, share: 20 },
    { x: 480, share: 80 },
    { x: 900, share: 80 },
  ])("at x $x the left side takes $share %", ({ x, share }) => {
    expect(splitPercent(x, { left: 100, width: 400 })).toBe(share);
  });
});

describe("useSplitDrag", () => {
  const panel = () => {
    const element = document.createElement("section");
    element.getBoundingClientRect = () => ({ left: 0, width: 1000 }) as DOMRect;
    return element;
  };
  const move = (x: number) => window.dispatchEvent(new MouseEvent("pointermove", { clientX: x }));

  test("from the press, moves anywhere in the window set the split, until the release", () => {
    const { store, run } = storeInScope();
    const { dragSplit } = run(() => useSplitDrag(store));
    move(300);
    expect(store.leftPercent.value).toBe(50);
    dragSplit(panel());
    move(300);
    expect(store.leftPercent.value).toBe(30);
    window.dispatchEvent(new MouseEvent("pointerup"));
    move(700);
    expect(store.leftPercent.value).toBe(30);
  });

  test("a drag under way when the screen goes ends with it", () => {
    const { store, run, scope } = storeInScope();
    const { dragSplit } = run(() => useSplitDrag(store));
    dragSplit(panel());
    scope.stop();
    move(700);
    expect(store.leftPercent.value).toBe(50);
  });
});
