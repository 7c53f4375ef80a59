// The places in the page that the text workbench's composables work on: the regions bind them with
// `:ref`, and they are in the page from the screen's mount on (the overlay's only while it is open).
import { shallowRef } from "vue";

export function createTextElements() {
  return {
    /** The editors area: the overlay is placed relative to it, and Escape in it leaves the editors. */
    editorsArea: shallowRef<HTMLElement | null>(null),
    /** The host of the difference editor, which presses on placeholders are looked for on. */
    diffHost: shallowRef<HTMLElement | null>(null),
    /** The cells of the two plain editors shown under "same". */
    sameLeft: shallowRef<HTMLElement | null>(null),
    sameRight: shallowRef<HTMLElement | null>(null),
    /** The missing-lines overlay and its text area. */
    gap: shallowRef<HTMLElement | null>(null),
    gapInput: shallowRef<HTMLTextAreaElement | null>(null),
    /** The file strip with the sides' path boxes. */
    fileStrip: shallowRef<HTMLElement | null>(null),
  };
}

export type TextElements = ReturnType<typeof createTextElements>;
