// The clean-up panel's state and the only actions that change it. Same contract as the scan
// store: views read `state`, every change goes through an action, and one action's writes land
// in one store write.
//
// The panel sends exactly what it shows. Every action that changes the rows (fresh candidates,
// another kept copy, the report's hand-over withdrawn) drops the ticks that no shown row offers,
// so `selectedForCleanup` only ever holds paths the user can see ticked; the confirm stage and
// the clean-up call both read the same derived list (`chosen`).
import { batch, createSignal } from "solid-js";
import { createStore, unwrap } from "solid-js/store";
import {
  errorText,
  type CleanupCandidate,
  type CleanupResult,
  type CommandClient,
  type DetectProgress,
  type NodeInfo,
} from "../api/types";
import { formatCount, formatSize, plural } from "../lib/format";
import { buildPanelModel, chosenItems, wholeSets, type ChosenItem, type PanelModel } from "./cleanupRows";

// preview → confirm → complete → preview (by resetCleanup); confirm → preview is allowed too.
export type CleanupMode = "preview" | "confirm" | "complete";

export const MANUAL_CATEGORY = "Manual";

export interface CleanupState {
  candidates: CleanupCandidate[];
  showCleanup: boolean;
  mode: CleanupMode;
  // Ticked paths, each once, in the order they were ticked; always paths that a shown row offers.
  selectedForCleanup: string[];
  result: CleanupResult | null;
  // Text of the last failed clean-up call.
  error: string | null;
  // The copy the user chose to keep, by duplicate set (the host's kept path names the set).
  keep: Record<string, string>;
  // A detection call is out.
  detecting: boolean;
  // What the running detection last reported (stage and counts); null before its first report
  // and when none runs.
  detectProgress: DetectProgress | null;
  // Cancel was pressed for the detection that is out; it is stopping.
  cancellingDetect: boolean;
  // A clean-up call is out.
  moving: boolean;
}

export function initialCleanupState(): CleanupState {
  return {
    candidates: [],
    showCleanup: false,
    mode: "preview",
    selectedForCleanup: [],
    result: null,
    error: null,
    keep: {},
    detecting: false,
    detectProgress: null,
    cancellingDetect: false,
    moving: false,
  };
}

// How often a running detection's progress is asked for.
export const DETECT_POLL_MS = 250;

// The host's answer to a detection call that was cancelled: no rows come with it.
export const DETECT_CANCELLED = "Detection was cancelled";

// One line on what the running detection is doing: its stage and how much it has examined.
export function detectProgressText(progress: DetectProgress | null, cancelling: boolean): string {
  if (cancelling || progress?.cancelled) return "Cancelling the detection…";
  if (!progress?.stage) return "Detecting clean-up candidates…";
  const { stage, folders_examined: folders, files_examined: files, bytes_examined: bytes } = progress;
  if (progress.files_to_examine !== null)
    return `${stage} — ${formatCount(files)} of ${plural(progress.files_to_examine, "file")}, ${formatSize(bytes)} read`;
  return `${stage} — ${plural(folders, "folder")}, ${plural(files, "file")}, ${formatSize(bytes)}`;
}

export interface CleanupStoreOptions {
  // Runs after a clean-up with the paths the host moved (every path sent that it did not
  // report as failed), so the scan's views can drop them.
  onMoved?: (paths: string[]) => void;
}

export function createCleanupStore(call: CommandClient, options: CleanupStoreOptions = {}) {
  // The candidates live in a signal of their own behind a getter of the state: a store write
  // walks every object it is given, which for 100,000 candidates costs far more than showing
  // them. Readers of `state.candidates` track the signal; the list is only ever replaced whole.
  const [candidates, setCandidates] = createSignal<CleanupCandidate[]>([]);
  const [state, setStore] = createStore<CleanupState>({
    ...initialCleanupState(),
    get candidates() {
      return candidates();
    },
  });
  type Change = Partial<Omit<CleanupState, "candidates">> & { candidates?: CleanupCandidate[] };
  function setState(change: Change): void {
    const { candidates: next, ...rest } = change;
    batch(() => {
      if (next) setCandidates(next);
      setStore(rest);
    });
  }

  // The rows, rebuilt only when the candidates or the kept copies are replaced (both are
  // replaced whole, never edited in place).
  let cached: { candidates: CleanupCandidate[]; keep: Record<string, string>; model: PanelModel } | null = null;
  function modelFor(list: CleanupCandidate[], keep: Record<string, string>): PanelModel {
    if (cached?.candidates !== list || cached.keep !== keep) {
      cached = { candidates: list, keep, model: buildPanelModel(list, keep) };
    }
    return cached.model;
  }
  const model = (): PanelModel => modelFor(candidates(), unwrap(state.keep));

  // Identities read when a row was offered whose record came without one (a folder too large
  // for the host to identify every child when listing it, a kept copy chosen for the trash):
  // the move is then checked against the item as it was when the user was shown the row.
  let lateIdentities = new Map<string, string>();
  async function askIdentities(paths: readonly string[]): Promise<void> {
    const missing = paths.filter((p) => !lateIdentities.has(p));
    if (missing.length === 0) return;
    const mine = epoch;
    let answer: unknown;
    try {
      answer = await call("get_identities", { paths: missing });
    } catch (e) {
      console.error("Reading the identities of the offered rows failed:", errorText(e));
      return;
    }
    if (mine !== epoch || !Array.isArray(answer)) return;
    missing.forEach((p, i) => {
      const id: unknown = answer[i];
      if (typeof id === "string") lateIdentities.set(p, id);
    });
  }
  let cachedSelection: { list: string[]; set: ReadonlySet<string> } | null = null;
  function selected(): ReadonlySet<string> {
    const list = unwrap(state.selectedForCleanup);
    if (cachedSelection?.list !== list) cachedSelection = { list, set: new Set(list) };
    return cachedSelection.set;
  }

  // The ticks that the rows built from `candidates` and `keep` still offer.
  function shownTicks(list: CleanupCandidate[], keep: Record<string, string>, ticks: readonly string[]) {
    if (ticks.length === 0) return [];
    const tickable = modelFor(list, keep).sizeOf;
    return ticks.filter((p) => tickable.has(p));
  }

  // The kept-copy choices that still name a copy of a set among `candidates`; `keep` itself
  // when all do.
  function prunedKeep(list: CleanupCandidate[], keep: Record<string, string>): Record<string, string> {
    const ids = Object.keys(keep);
    if (ids.length === 0) return keep;
    const out: Record<string, string> = {};
    for (const set of modelFor(list, keep).sets) {
      if (Object.hasOwn(keep, set.id) && set.kept === keep[set.id]) out[set.id] = set.kept;
    }
    return Object.keys(out).length === ids.length ? keep : out;
  }

  // Detection runs one call at a time. `epoch` moves on whenever an answer still out would
  // show rows that are no longer right (items were moved, the user put other rows up); such an
  // answer is dropped, and a request made meanwhile runs once the call is back.
  let epoch = 0;
  let running: { epoch: number } | null = null;
  let rerun: string | null = null;

  // While a detection call is out, its progress is asked for every DETECT_POLL_MS. Replies
  // that come after the call has ended write nothing.
  function followProgress(mine: { epoch: number }): () => void {
    const timer = setInterval(() => {
      void (async () => {
        try {
          const progress = (await call("get_detect_progress")) as DetectProgress;
          if (running === mine && progress.is_detecting) setState({ detectProgress: progress });
        } catch {
          // an older host without progress: the busy state alone shows that it works
          clearInterval(timer);
        }
      })();
    }, DETECT_POLL_MS);
    return () => clearInterval(timer);
  }

  // Opens the panel on fresh candidates but keeps its stage and the ticks that the new rows
  // still offer: a person who was about to confirm comes back to the same question, less what
  // is gone. A failure or a cancelled detection leaves the panel as it was: a partial list is
  // never shown. A press while a detection runs does nothing.
  async function detectCandidates(path: string): Promise<void> {
    if (running) {
      if (running.epoch !== epoch) rerun = path;
      return;
    }
    const mine = { epoch };
    running = mine;
    setState({ detecting: true, detectProgress: null, cancellingDetect: false });
    const stopProgress = followProgress(mine);
    try {
      const answer = ((await call("detect_cleanup_candidates", { path })) ?? []) as CleanupCandidate[];
      if (mine.epoch === epoch) {
        const keep = prunedKeep(answer, unwrap(state.keep));
        lateIdentities = new Map(); // read for rows of the list this one replaces
        setState({
          candidates: answer,
          keep,
          selectedForCleanup: shownTicks(answer, keep, unwrap(state.selectedForCleanup)),
          showCleanup: true,
        });
      }
    } catch (e) {
      const text = errorText(e);
      if (text !== DETECT_CANCELLED) console.error("Detecting clean-up candidates failed:", text);
    } finally {
      stopProgress();
      running = null;
      const next = rerun;
      rerun = null;
      setState({ detectProgress: null, cancellingDetect: false });
      if (next === null) setState({ detecting: false });
      else void detectCandidates(next);
    }
  }

  // Stops the detection that is out; its call then comes back with no rows. A detection asked
  // for meanwhile (after a clean-up) is dropped too: the user asked for none to run.
  async function cancelDetect(): Promise<void> {
    if (!running || state.cancellingDetect) return;
    rerun = null;
    setState({ cancellingDetect: true });
    try {
      await call("cancel_detect");
    } catch (e) {
      console.error("Cancelling the detection failed:", errorText(e));
      setState({ cancellingDetect: false });
    }
  }

  function toggleCandidate(path: string): void {
    const list = unwrap(state.selectedForCleanup);
    if (selected().has(path)) {
      setState({ selectedForCleanup: list.filter((p) => p !== path) });
    } else if (model().sizeOf.has(path)) {
      setState({ selectedForCleanup: [...list, path] });
    }
  }

  // Keeps `path` instead of the set's current kept copy. The copy kept can no longer be ticked
  // from its set, so its tick goes unless another row offers it too.
  function keepCopy(setId: string, path: string): void {
    const set = model().sets.find((s) => s.id === setId);
    if (!set || !set.copies.includes(path) || set.kept === path) return;
    const keep = { ...unwrap(state.keep), [setId]: path };
    if (!candidates().some((c) => c.path === set.kept && c.identity)) void askIdentities([set.kept]);
    setState({ keep, selectedForCleanup: shownTicks(candidates(), keep, unwrap(state.selectedForCleanup)) });
  }

  // Sends exactly the confirm stage's list, in the order of the ticks. Refused (no call) while
  // a call is out or while every copy of a duplicate set is ticked.
  async function runCleanup(): Promise<void> {
    if (state.moving || refusedSets().length > 0) return;
    const shown = new Set(chosen().map((c) => c.path));
    const paths = unwrap(state.selectedForCleanup).filter((p) => shown.has(p));
    // Each path goes with the identity of the item its row was listed for, so the host moves
    // that item or reports it "changed since it was listed"; null where the row had none (a
    // kept copy chosen for the trash instead), which the host checks against what it finds at
    // the start of the call.
    const identityOf = new Map<string, string>();
    for (const c of candidates()) if (c.identity && !identityOf.has(c.path)) identityOf.set(c.path, c.identity);
    const identities = paths.map((p) => identityOf.get(p) ?? lateIdentities.get(p) ?? null);
    setState({ moving: true });
    try {
      const result = (await call("cleanup_selected", { paths, identities })) as CleanupResult;
      epoch++;
      setState({ result, mode: "complete", error: null, moving: false });
      const failed = new Set((result.failed ?? []).map((f) => f.path));
      const moved = paths.filter((p) => !failed.has(p));
      if (moved.length > 0) options.onMoved?.(moved);
    } catch (e) {
      // The host fails the call only when it moved nothing, so the rows still hold.
      const text = errorText(e);
      console.error("Clean-up failed:", text);
      setState({ error: text, moving: false });
    }
  }

  // Puts nodes picked in the report up for review, ticked, as the panel's only rows.
  function reviewFromReport(nodes: readonly NodeInfo[]): void {
    if (nodes.length === 0) return;
    epoch++;
    const rows = nodes.map((n) => ({
      path: n.path,
      size: n.size,
      category: MANUAL_CATEGORY,
      description: "Selected in report",
      identity: n.identity ?? null,
    }));
    lateIdentities = new Map();
    void askIdentities(rows.filter((r) => !r.identity).map((r) => r.path));
    setState({
      candidates: rows,
      keep: {},
      selectedForCleanup: [...new Set(rows.map((c) => c.path))],
      showCleanup: true,
      mode: "preview",
      error: null,
      result: null,
    });
  }

  // The report's selection was cleared: what it handed over goes too, rows and ticks.
  function clearManual(): void {
    const all = candidates();
    if (!all.some((c) => c.category === MANUAL_CATEGORY)) return;
    const rest = all.filter((c) => c.category !== MANUAL_CATEGORY);
    setState({ candidates: rest, selectedForCleanup: shownTicks(rest, unwrap(state.keep), unwrap(state.selectedForCleanup)) });
  }

  // Back to an empty preview. The rows go too: after a clean-up they name items that have
  // moved, and the detection that follows brings the current ones.
  function resetCleanup(): void {
    epoch++;
    setState({ mode: "preview", candidates: [], keep: {}, selectedForCleanup: [], result: null, error: null });
  }

  const chosen = (): ChosenItem[] => chosenItems(model(), selected());
  const refusedSets = () => wholeSets(model(), selected());

  return {
    state,
    model,
    // The paths the clean-up call would carry now, as the confirm stage lists them.
    chosen,
    // The plain sum of the sizes of the ticked paths, each counted once.
    selectedTotal: (): number => {
      const ticks = selected();
      const sizes = model().sizeOf;
      let total = 0;
      for (const path of ticks) total += sizes.get(path) ?? 0;
      return total;
    },
    isSelected: (path: string) => selected().has(path),
    // Duplicate sets of which every copy is ticked; the panel refuses to move such a selection.
    refusedSets,
    detectCandidates,
    cancelDetect,
    toggleCandidate,
    keepCopy,
    runCleanup,
    setCleanupMode: (mode: CleanupMode) => setState({ mode }),
    // Closing keeps every other field, so reopening shows the panel as it was left.
    setShowCleanup: (flag: boolean) => setState({ showCleanup: flag }),
    reviewFromReport,
    clearManual,
    resetCleanup,
  };
}

export type CleanupStore = ReturnType<typeof createCleanupStore>;
