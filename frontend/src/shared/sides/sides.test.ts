import { describe, expect, it } from "vitest";
import { SIDES, otherSide, perSide, sideIndex, sideName } from "./sides";

describe("sides", () => {
  it.each([
    ["left", "right", "左", 0],
    ["right", "left", "右", 1],
  ] as const)("%s: the other is %s, shown as %s, at %d of a pair", (side, other, name, index) => {
    expect(otherSide(side)).toBe(other);
    expect(otherSide(otherSide(side))).toBe(side);
    expect(sideName(side)).toBe(name);
    expect(sideIndex(side)).toBe(index);
    expect(SIDES[index]).toBe(side);
  });

  it("makes one value per side, each made apart", () => {
    const boxes = perSide((side) => ({ side, items: [] as number[] }));
    boxes.left.items.push(1);
    expect(boxes).toEqual({ left: { side: "left", items: [1] }, right: { side: "right", items: [] } });
  });
});
