// Page side of the host transport: the command call, host facilities and the event table.
// The desktop host injects `window.__QUANDREL_DESKTOP__` and `window.__QUANDREL_HOST__`;
// in an ordinary browser neither exists and every host-only action is refused.

/**
 * The form a caller takes an answer in besides the command's JSON value: "columns", a table of
 * read_table in columns (`{ tableColumns: [four texts] }`, see tableColumns.ts).
 */
export type AnswerForm = "columns";

export interface HostTransport {
  invoke(command: string, args: Record<string, unknown>, form?: AnswerForm): Promise<unknown>;
  request(facility: string, args: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __QUANDREL_DESKTOP__?: boolean;
    __QUANDREL_HOST__?: HostTransport;
  }
}

/** The refusal every host-only action gives in a plain browser. */
export const BROWSER_REFUSAL = "浏览器预览不能使用桌面功能，请启动桌面程序";

/** True when the desktop host has announced itself in this page. */
export function isDesktopHost(): boolean {
  return typeof window !== "undefined" && window.__QUANDREL_DESKTOP__ === true && !!window.__QUANDREL_HOST__;
}

/** Any rejection turned into the text a screen shows. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

function transport(): HostTransport {
  if (!isDesktopHost()) throw BROWSER_REFUSAL;
  installDispatcher(window.__QUANDREL_HOST__!);
  return window.__QUANDREL_HOST__!;
}

// Every host call rejects with a bare message string, whatever the transport rejected with.
async function call<T>(send: (host: HostTransport) => Promise<unknown>): Promise<T> {
  const host = transport();
  try {
    return (await send(host)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

/**
 * Calls an application command. Resolves with the decoded result; rejects with the bare
 * message string (the back end's message, or the host's own text for a refused call).
 */
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  form?: AnswerForm,
): Promise<T> {
  return call<T>((host) => (form ? host.invoke(command, args, form) : host.invoke(command, args)));
}

/** Calls one of the host's allow-listed facilities; rejects with the host's message string. */
export function hostRequest<T = unknown>(facility: string, args: Record<string, unknown> = {}): Promise<T> {
  return call<T>((host) => host.request(facility, args));
}

// Event table: listener id (from the host) to the page's handler. The host calls `emit`,
// which routes by event name to every handler registered for that name.
type Handler = (payload: unknown) => void;
const listeners = new Map<number, { event: string; handler: Handler }>();
const specialRoutes = new Map<string, (payload: unknown, handlers: Handler[]) => void>();
let dispatcherOwner: HostTransport | null = null;

function dispatch(event: string, payload: unknown): void {
  const handlers = [...listeners.values()].filter((l) => l.event === event).map((l) => l.handler);
  const route = specialRoutes.get(event);
  if (route) {
    route(payload, handlers);
    return;
  }
  for (const handler of handlers) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`event handler for ${event} failed:`, error);
    }
  }
}

function installDispatcher(host: HostTransport): void {
  if (dispatcherOwner === host) return;
  dispatcherOwner = host;
  host.emit = dispatch;
}

/** Lets one event be delivered by a routine of its own (close requests need one decision for all handlers). */
export function setEventRoute(event: string, route: (payload: unknown, handlers: Handler[]) => void): void {
  specialRoutes.set(event, route);
}

/**
 * Subscribes `handler` to a host event. Resolves, once the host has registered the listener,
 * with the function that ends the subscription.
 */
export async function listenHostEvent(event: string, handler: Handler): Promise<() => void> {
  const id = await hostRequest<number>("event.listen", { event });
  if (typeof id !== "number") throw "事件订阅失败";
  listeners.set(id, { event, handler });
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    listeners.delete(id);
    hostRequest("event.unlisten", { id }).catch((error) => {
      console.error(`ending the ${event} subscription failed:`, errorText(error));
    });
  };
}
