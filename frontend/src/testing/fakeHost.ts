// A stand-in for the desktop host's injected transport, for unit tests.
import { vi } from "vitest";
import type { HostTransport } from "../bridge/host";

type Answer = (name: string, args: Record<string, unknown>) => unknown;

let nextListenerId = 1;

export interface FakeHost extends HostTransport {
  invoke: ReturnType<typeof vi.fn<HostTransport["invoke"]>>;
  request: ReturnType<typeof vi.fn<HostTransport["request"]>>;
  /** Delivers an event the way the host does. */
  deliver(event: string, payload: unknown): void;
}

/** Installs a fake host; `invoke` and `request` answers come from the given functions (a throw rejects). */
export function installFakeHost(answers: { invoke?: Answer; request?: Answer } = {}): FakeHost {
  const host = {
    invoke: vi.fn(async (command: string, args: Record<string, unknown>) => answers.invoke?.(command, args) ?? null),
    request: vi.fn(async (facility: string, args: Record<string, unknown>) => {
      if (facility === "event.listen") return nextListenerId++;
      if (facility === "event.unlisten") return null;
      return answers.request?.(facility, args) ?? null;
    }),
    emit: () => {},
    deliver(event: string, payload: unknown) {
      window.__QUANDREL_HOST__!.emit(event, payload);
    },
  } as FakeHost;
  window.__QUANDREL_DESKTOP__ = true;
  window.__QUANDREL_HOST__ = host;
  return host;
}

export function removeFakeHost(): void {
  delete window.__QUANDREL_DESKTOP__;
  delete window.__QUANDREL_HOST__;
}

/** Lets pending promise callbacks run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}
