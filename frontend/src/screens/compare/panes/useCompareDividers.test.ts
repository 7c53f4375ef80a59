// The two dividers: moved by keys within their bounds, the details' minimum following the header
// band, and a drag ended with the scope.
import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTick, ref } from "vue";
import { inScope, stopScopes } from "../composableTesting";
import { useCompareDividers } from "./useCompareDividers";

afterEach(stopScopes);

describe("useCompareDividers", () => {
  function dividersInScope() {
    const onDragStart = vi.fn();
    const freezeHeader = ref(true);
    const headerRow = ref(1);
    const scoped = inScope(() =>
      useCompareDividers({ freezeHeader, headerRow, gridRegion: ref(null), detailsRegion: ref(null), onDragStart }),
    );
    return { ...scoped, onDragStart, headerRow };
  }
  const key = (k: string) => ({ key: k, preventDefault: vi.fn() }) as unknown as KeyboardEvent;

  it("moves by keys within their bounds, and the details keep their minimum as the header band grows", async () => {
    const { result, headerRow } = dividersInScope();
    result.onColumnDividerKey(key("ArrowRight"));
    expect(result.leftPanePercent.value).toBe(52);
    result.onColumnDividerKey(key("Home"));
    expect(result.leftPanePercent.value).toBe(50);
    const atMinimum = result.detailsHeight.value;
    expect(atMinimum).toBe(result.detailsMinHeight.value);
    headerRow.value = 3;
    await nextTick();
    expect(result.detailsHeight.value).toBe(result.detailsMinHeight.value);
    expect(result.detailsHeight.value).toBeGreaterThan(atMinimum);
  });

  it("a drag under way ends with the scope: its window listeners go and nothing moves after", () => {
    const { result, onDragStart, stop } = dividersInScope();
    const handle = document.createElement("div");
    const down = Object.assign(new Event("pointerdown"), { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
    Object.defineProperty(down, "currentTarget", { value: handle });
    result.startSplitterDrag("columns", down as unknown as PointerEvent);
    expect([onDragStart.mock.calls.length, result.draggingSplitter.value]).toEqual([1, "columns"]);
    stop();
    expect(result.draggingSplitter.value).toBeNull();
    window.dispatchEvent(Object.assign(new Event("pointermove"), { clientX: 900 }));
    expect(result.leftPanePercent.value).toBe(50);
  });

  it("a rows drag opens the details and sizes them by the pointer until it is let go", () => {
    const { result } = dividersInScope();
    result.detailsOpen.value = false;
    const start = result.detailsHeight.value;
    const handle = document.createElement("div");
    const down = Object.assign(new Event("pointerdown"), { button: 0, clientX: 0, clientY: 500, pointerId: 1 });
    Object.defineProperty(down, "currentTarget", { value: handle });
    result.startSplitterDrag("rows", down as unknown as PointerEvent);
    expect([result.detailsOpen.value, result.draggingSplitter.value]).toEqual([true, "rows"]);
    window.dispatchEvent(Object.assign(new Event("pointermove"), { clientY: 460 }));
    expect(result.detailsHeight.value).toBe(start + 40);
    window.dispatchEvent(new Event("pointerup"));
    window.dispatchEvent(Object.assign(new Event("pointermove"), { clientY: 300 }));
    expect([result.detailsHeight.value, result.draggingSplitter.value]).toEqual([start + 40, null]);
  });

  it("a press of another button, or on the collapse toggle, starts no drag", () => {
    const { result, onDragStart } = dividersInScope();
    const toggle = document.body.appendChild(document.createElement("button"));
    toggle.className = "detail-toggle";
    const press = (button: number, target: Element) =>
      result.startSplitterDrag("rows", { button, target, preventDefault: vi.fn() } as unknown as PointerEvent);
    press(2, document.body);
    press(0, toggle);
    expect([onDragStart.mock.calls.length, result.draggingSplitter.value]).toEqual([0, null]);
    toggle.remove();
  });
});
