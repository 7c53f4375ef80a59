// A screen's busy flag, its status text, its alert or notice, and the jobs that hold the screen busy.
// Every tool screen keeps these the same way: a job sets busy for the whole of an action that must not
// overlap another, the messages of an earlier action go when a new one starts, a failure is shown as
// the back end's message unchanged, and an answer that a newer request overtook is dropped.
import { computed, getCurrentScope, onScopeDispose, ref, type Ref, type WritableComputedRef } from "vue";
import { errorText as failureText } from "../../bridge";

/** The answers of one kind of request (opens of a side, steps through the result): only the latest counts. */
export interface LatestAnswer {
  /** A new request: the function answers whether it is still the latest. */
  take(): () => boolean;
  /** Every request made so far is stale. */
  drop(): void;
}

/** Requests whose answers a later one overtakes; all of them are stale once the scope ends. */
export function useLatestAnswer(): LatestAnswer {
  let serial = 0;
  if (getCurrentScope()) onScopeDispose(() => serial++);
  return {
    take() {
      const mine = ++serial;
      return () => mine === serial;
    },
    drop() {
      serial++;
    },
  };
}

export interface Job {
  /** False once a newer request of the job's `latest` line overtook it, or the screen went away. */
  current(): boolean;
}

export interface JobOptions {
  /**
   * The job may run beside others (the association screen reads tables while another read runs);
   * the screen is busy until the last one ends. Without it a job does not start while the screen is busy.
   */
  overlap?: boolean;
  /** The alert and notice of an earlier action stay (default: they go when the job starts). */
  keepMessages?: boolean;
  /** The line of requests the job belongs to; a failure of a job it overtook is not shown. */
  latest?: LatestAnswer;
  /** Shows a failure instead of the alert (default: `showError`). */
  failed?: (error: unknown) => void;
}

export interface ScreenStatus {
  /** Jobs under way. */
  jobs: Ref<number>;
  /**
   * True while a job runs. Setting it by hand (true: one job, false: none) is for an action that
   * keeps the flag itself instead of running as a job.
   */
  busy: WritableComputedRef<boolean>;
  /** The status bar's text. */
  statusText: Ref<string>;
  /** The alert: an error, shown until the next action. */
  errorText: Ref<string>;
  /** A notice that is no error (where the screen has a place for one). */
  noticeText: Ref<string>;
  showStatus(text: string): void;
  /** The failure as text: the back end's message as it stands, or the message of a failure of the page. */
  showError(error: unknown): void;
  showNotice(text: string): void;
  /** An action that replaces what the alert or notice spoke of starts: they no longer hold. */
  clearMessages(): void;
  /**
   * Runs `work` as a job: busy for its whole length, the earlier messages cleared at its start, its
   * failure shown. Answers what `work` answered, or undefined when it failed or did not start.
   */
  runJob<T>(work: (job: Job) => Promise<T>, options?: JobOptions): Promise<T | undefined>;
}

export function useScreenStatus(initial: { status?: string } = {}): ScreenStatus {
  const jobs = ref(0);
  const busy = computed({
    get: () => jobs.value > 0,
    set: (on: boolean) => {
      jobs.value = on ? Math.max(jobs.value, 1) : 0;
    },
  });
  const statusText = ref(initial.status ?? "");
  const errorText = ref("");
  const noticeText = ref("");

  function showError(error: unknown) {
    errorText.value = failureText(error);
  }

  function clearMessages() {
    errorText.value = "";
    noticeText.value = "";
  }

  async function runJob<T>(work: (job: Job) => Promise<T>, options: JobOptions = {}): Promise<T | undefined> {
    if (busy.value && !options.overlap) return undefined;
    const current = options.latest ? options.latest.take() : () => true;
    jobs.value++;
    if (!options.keepMessages) clearMessages();
    try {
      return await work({ current });
    } catch (error) {
      if (current()) (options.failed ?? showError)(error);
      return undefined;
    } finally {
      jobs.value = Math.max(0, jobs.value - 1);
    }
  }

  return {
    jobs,
    busy,
    statusText,
    errorText,
    noticeText,
    showStatus: (text) => void (statusText.value = text),
    showError,
    showNotice: (text) => void (noticeText.value = text),
    clearMessages,
    runJob,
  };
}
