// One computation at a time in a worker, and only the latest one asked for: a request that arrives
// while an older one still runs stops the worker that holds the older one (its answer would describe
// texts that are no longer shown) and starts the new one in a fresh worker. Answers carry the
// request's serial; an answer of any other request than the running one is dropped.

/** The little of a Worker the runner uses. */
export interface JobWorker {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

/** What the worker answers: the serial of the request and its result, or a failure text. */
export interface JobAnswer<R> {
  serial: number;
  result?: R;
  error?: string;
}

interface Running<R> {
  serial: number;
  resolve(result: R | null): void;
  reject(error: Error): void;
}

export class LatestJobRunner<P, R> {
  private worker: JobWorker | null = null;
  private running: Running<R> | null = null;
  private serial = 0;
  // Counts the workers started: a fresh worker holds nothing of earlier requests.
  private generation = 0;

  constructor(private readonly startWorker: () => JobWorker) {}

  /**
   * The worker the next request goes to: a fresh one when an older computation holds the current
   * one (that computation is given up: its request answers null).
   */
  private prepare(): JobWorker {
    if (this.running) {
      const stale = this.running;
      this.running = null;
      this.stopWorker();
      stale.resolve(null);
    }
    if (!this.worker) {
      const worker = this.startWorker();
      this.generation++;
      worker.onmessage = (event) => this.answer(worker, event.data as JobAnswer<R>);
      worker.onerror = () => this.fail(worker, "difference worker failed");
      this.worker = worker;
    }
    return this.worker;
  }

  /**
   * Runs one computation, whose request `build` makes for the worker generation it goes to (a fresh
   * worker holds nothing of earlier requests). Answers its result, or null when a newer request
   * overtook it or the runner was stopped.
   */
  run(build: (generation: number) => P, transfer: Transferable[] = []): Promise<R | null> {
    const worker = this.prepare();
    const payload = build(this.generation);
    const serial = ++this.serial;
    return new Promise<R | null>((resolve, reject) => {
      this.running = { serial, resolve, reject };
      worker.postMessage({ serial, payload }, transfer);
    });
  }

  /** Ends the worker; a running request answers null, and the next one starts a fresh worker. */
  stop(): void {
    const stale = this.running;
    this.running = null;
    this.stopWorker();
    stale?.resolve(null);
  }

  private stopWorker(): void {
    if (!this.worker) return;
    this.worker.onmessage = null;
    this.worker.onerror = null;
    this.worker.terminate();
    this.worker = null;
  }

  private answer(worker: JobWorker, data: JobAnswer<R>): void {
    const running = this.running;
    if (worker !== this.worker || !running || data.serial !== running.serial) return;
    this.running = null;
    if (data.error !== undefined) running.reject(new Error(data.error));
    else running.resolve(data.result ?? null);
  }

  private fail(worker: JobWorker, message: string): void {
    if (worker !== this.worker) return;
    const running = this.running;
    this.running = null;
    this.stopWorker();
    running?.reject(new Error(message));
  }
}
