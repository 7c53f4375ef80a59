import { describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { createTextStore } from "../textStore";
import { CHANGED, MISSING, TWO_CHANGES, fakeEditors, fakeMonaco, textFile } from "../textTestFakes";

vi.mock("../editorSetup", () => ({ monaco: fakeMonaco }));

const { useTextCopying } = await import("../copying/useTextCopying");
const { useTextDetails } = await import("./useTextDetails");

function setUp(rightFile = true) {
  const fake = fakeEditors(TWO_CHANGES);
  const store = createTextStore();
  store.setFile("left", textFile("/d/a.txt"));
  if (rightFile) store.setFile("right", textFile("/d/b.txt"));
  store.takeChanges([CHANGED, MISSING]);
  const scope = effectScope();
  const { details } = scope.run(() => {
    const copying = useTextCopying(store, fake.editors, { arrows: { arrowHoverText: () => "" } as never });
    return useTextDetails(store, fake.editors, { copying });
  })!;
  return { fake, store, scope, details };
}

describe("useTextDetails", () => {
  it("shows the change under the caret, or the caret line and its counterpart, once the editors exist", () => {
    const { fake, store, details, scope } = setUp();
    expect(details.value).toEqual(["", ""]);
    store.markEditorsReady();
    fake.sides.left.setPosition({ lineNumber: 2, column: 1 });
    store.refreshDetails();
    expect(details.value).toEqual(["b", "B"]);
    fake.sides.left.setPosition({ lineNumber: 3, column: 1 });
    store.refreshDetails();
    expect(details.value).toEqual(["c", "c"]);
    // Only the caret line while a newer difference is awaited.
    store.awaitDifference();
    store.refreshDetails();
    expect(details.value).toEqual(["c", ""]);
    // The open overlay's change, both sides.
    store.setGap({ side: "left", change: MISSING, after: 3, left: 0, top: 0, width: 0 });
    expect(details.value).toEqual(["", "new"]);
    scope.stop();
  });

  it("a side into which no file was read shows nothing of its text", () => {
    const { fake, store, details, scope } = setUp(false);
    store.markEditorsReady();
    fake.sides.left.setPosition({ lineNumber: 2, column: 1 });
    store.refreshDetails();
    expect(details.value).toEqual(["b", ""]);
    scope.stop();
  });
});
