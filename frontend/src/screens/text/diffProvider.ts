// The difference of the text workbench's two texts, computed in a worker of ours (the minimal line
// difference and the editor library's steps after it): only the difference of the texts now shown is
// computed. A request that comes
// while an older one still runs (the texts changed meanwhile) ends the worker of the older one, whose
// answer is then dropped; the library's own worker would finish every outdated difference first,
// some of them up to its 5-second limit, and show each of them.
import { monaco } from "./editorSetup";
import { LineRange } from "monaco-editor/editor/common/core/ranges/lineRange.js";
import { MovedText } from "monaco-editor/editor/common/diff/linesDiffComputer.js";
import {
  DetailedLineRangeMapping,
  LineRangeMapping,
  RangeMapping,
} from "monaco-editor/editor/common/diff/rangeMapping.js";
import DiffWorker from "./diff.worker.ts?worker";
import { LatestJobRunner, type JobWorker } from "../../engines/text/latestJob";
import type { DiffAnswer, DiffOptions, DiffRequest, SerialisedMapping, SideText } from "./diffMessages";

type Model = monaco.editor.ITextModel;

function mappings(changes: SerialisedMapping[]): DetailedLineRangeMapping[] {
  return changes.map(
    ([a, b, c, d, inner]) =>
      new DetailedLineRangeMapping(
        new LineRange(a, b),
        new LineRange(c, d),
        inner?.map(
          (r) => new RangeMapping(new monaco.Range(r[0], r[1], r[2], r[3]), new monaco.Range(r[4], r[5], r[6], r[7])),
        ),
      ),
  );
}

const isEmpty = (model: Model) => model.getLineCount() === 1 && model.getLineMaxColumn(1) === 1;

/** The library's document difference provider, as its difference editor calls it. */
export class LatestDiffProvider {
  private readonly runner: LatestJobRunner<DiffRequest, DiffAnswer>;
  // The keys of the texts the current worker holds, and the worker generation they belong to.
  private held = { generation: -1, original: "", modified: "" };

  /** `loading` tells a text that is still going into its model piece by piece. */
  constructor(
    private readonly loading: (model: Model) => boolean,
    startWorker: () => JobWorker = () => new DiffWorker() as unknown as JobWorker,
  ) {
    this.runner = new LatestJobRunner(startWorker);
  }

  // The algorithm never changes.
  readonly onDidChange = (): monaco.IDisposable => ({ dispose() {} });

  async computeDiff(original: Model, modified: Model, options: DiffOptions, token: monaco.CancellationToken) {
    if (original.isDisposed() || modified.isDisposed()) return null;
    // A text still going in is not compared: its last piece asks again, and an older computation,
    // of texts that have changed since, ends now.
    if (this.loading(original) || this.loading(modified)) {
      this.runner.stop();
      return null;
    }
    // As the library does: an empty left side needs no search.
    if (isEmpty(original)) {
      this.runner.stop();
      const identical = isEmpty(modified);
      const changes = identical
        ? []
        : [
            new DetailedLineRangeMapping(new LineRange(1, 2), new LineRange(1, modified.getLineCount() + 1), [
              new RangeMapping(original.getFullModelRange(), modified.getFullModelRange()),
            ]),
          ];
      return { identical, quitEarly: false, changes, moves: [] };
    }
    const versions = [original.getAlternativeVersionId(), modified.getAlternativeVersionId()];
    const answer = await this.runner.run((generation): DiffRequest => {
      if (this.held.generation !== generation) this.held = { generation, original: "", modified: "" };
      return {
        original: this.side("original", original),
        modified: this.side("modified", modified),
        options: {
          ignoreTrimWhitespace: options.ignoreTrimWhitespace,
          maxComputationTimeMs: options.maxComputationTimeMs,
          computeMoves: options.computeMoves,
        },
      };
    });
    if (!answer || token.isCancellationRequested) return null;
    // The library would show an answer for texts that changed meanwhile on the new texts (and fail
    // where they are shorter, as when another file went in): it is dropped, and the library asks
    // again for the texts as they are now.
    if (original.isDisposed() || modified.isDisposed()) return null;
    if (original.getAlternativeVersionId() !== versions[0] || modified.getAlternativeVersionId() !== versions[1])
      return null;
    return {
      identical: answer.identical,
      quitEarly: answer.quitEarly,
      changes: mappings(answer.changes),
      moves: answer.moves.map(
        ([a, b, c, d, changes]) =>
          new MovedText(new LineRangeMapping(new LineRange(a, b), new LineRange(c, d)), mappings(changes)),
      ),
    };
  }

  dispose(): void {
    this.runner.stop();
  }

  /** A side's text for the worker: left out when the worker holds this very version already. */
  private side(name: "original" | "modified", model: Model): SideText {
    const key = `${model.id}:${model.getAlternativeVersionId()}`;
    if (this.held[name] === key) return { key, text: null };
    this.held[name] = key;
    return { key, text: model.getValue() };
  }
}
