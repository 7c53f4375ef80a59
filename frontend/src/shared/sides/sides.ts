// The two sides every tool compares: their names in data ("left", "right"), their order, the other
// one, the one-letter name the screens show, and their position in a pair held as a tuple.
import type { Side } from "../../bridge/records";

export type { Side };

/** Both sides, left first: the order every screen lists, reads and shows them in. */
export const SIDES: readonly Side[] = ["left", "right"];

export const otherSide = (side: Side): Side => (side === "left" ? "right" : "left");

/** The name a screen shows for a side ("左侧文件", "复制到右侧"). */
export const SIDE_NAME: Readonly<Record<Side, string>> = { left: "左", right: "右" };

export const sideName = (side: Side): string => SIDE_NAME[side];

/** The side's place in a pair held as `[left, right]` (element ids, a worker's answer). */
export const sideIndex = (side: Side): 0 | 1 => (side === "left" ? 0 : 1);

/** One value per side, both made by `make`. */
export function perSide<T>(make: (side: Side) => T): Record<Side, T> {
  return { left: make("left"), right: make("right") };
}
