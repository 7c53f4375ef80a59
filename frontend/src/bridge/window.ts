// Window and web-view handles: focus, close requests, destroying the window, file drops.
import { errorText, hostRequest, listenHostEvent, setEventRoute } from "./host";

export interface CloseRequest {
  preventDefault(): void;
}

export type CloseRequestHandler = (event: CloseRequest) => Promise<void> | void;

export interface FileDropEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
  position?: { x: number; y: number };
}

/** Closes the window at once, without a close request; rejects with the host's error text. */
export async function destroyWindow(): Promise<void> {
  await hostRequest("window.destroy", {});
}

// The host leaves the decision to the page while any close listener exists: every handler
// runs, and the window is destroyed only when none refused and none failed.
setEventRoute("close-requested", (_payload, handlers) => {
  void decideClose(handlers as unknown as CloseRequestHandler[]);
});

async function decideClose(handlers: CloseRequestHandler[]): Promise<void> {
  let refused = false;
  const request: CloseRequest = {
    preventDefault: () => {
      refused = true;
    },
  };
  const outcomes = await Promise.allSettled(handlers.map(async (handler) => handler(request)));
  for (const outcome of outcomes) {
    if (outcome.status === "rejected") {
      refused = true;
      console.error("close-request handler failed:", errorText(outcome.reason));
    }
  }
  if (refused) return;
  try {
    await destroyWindow();
  } catch (error) {
    console.error("closing the window failed:", errorText(error));
  }
}

export interface WindowHandle {
  watchWindowFocus(handler: (focused: boolean) => void): Promise<() => void>;
  watchCloseRequest(handler: CloseRequestHandler): Promise<() => void>;
  destroyWindow(): Promise<void>;
}

export interface WebviewHandle {
  watchFileDrop(handler: (event: FileDropEvent) => void): Promise<() => void>;
}

/** A handle of the page's own window. */
export function currentWindow(): WindowHandle {
  return {
    watchWindowFocus: (handler) => listenHostEvent("window-focus", (payload) => handler(payload === true)),
    watchCloseRequest: (handler) => listenHostEvent("close-requested", handler as unknown as (p: unknown) => void),
    destroyWindow,
  };
}

/** A handle of the page's own web view. */
export function currentWebview(): WebviewHandle {
  return {
    watchFileDrop: (handler) => listenHostEvent("file-drop", (payload) => handler(payload as FileDropEvent)),
  };
}
