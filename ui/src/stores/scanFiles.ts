import { createStore } from "solid-js/store";
import type { CommandClient, Comparison } from "../api/types";
import { errorText } from "../api/types";
import type { FolderBefore } from "../lib/changes";

// The scan as a file: export the current result, open an export as the result, and compare the
// result with an export (or a folder scanned now). Paths are the user's typed text; the host
// reads and writes the files. `ask` puts a question to the user (a confirm dialog in the page).
// `scanned` names the current result (the page passes its root record): the earlier records are
// per folder of one result, and asked again for another.
export interface ScanFilesState {
  busy: boolean;
  message: string | null; // what the last action did or why it failed
  comparison: Comparison | null; // the last comparison, shown as "What grew"
  comparedWith: string | null;
  // While a comparison is shown: the earlier scan's records per folder of the current one
  // (get_node_changes), asked for as views show the folder's children.
  before: Record<string, FolderBefore>;
}

export const EXISTS_SUFFIX = "already exists: confirm to replace it";

export function createScanFilesStore(
  call: CommandClient,
  showHeldResult: () => Promise<void>,
  ask: (question: string) => boolean,
  scanned: () => unknown = () => null,
) {
  const [state, setState] = createStore<ScanFilesState>({
    busy: false,
    message: null,
    comparison: null,
    comparedWith: null,
    before: {},
  });
  // Counts the comparisons shown, so an answer for an earlier one is dropped.
  let generation = 0;
  let beforeFor: unknown = null;
  const loading = new Set<string>();
  const showComparison = (comparison: Comparison | null, comparedWith: string | null) => {
    generation++;
    loading.clear();
    beforeFor = scanned();
    setState({ comparison, comparedWith, before: {} });
  };

  async function run(work: () => Promise<string | null>): Promise<void> {
    if (state.busy) return;
    setState({ busy: true, message: null });
    try {
      setState("message", await work());
    } catch (e) {
      setState("message", errorText(e));
    } finally {
      setState("busy", false);
    }
  }

  // An existing file is replaced only once the user agrees.
  const exportScan = (path: string) =>
    run(async () => {
      try {
        await call("export_scan", { path });
      } catch (e) {
        const text = errorText(e);
        if (!text.endsWith(EXISTS_SUFFIX)) throw e;
        if (!ask(`${path} already exists. Replace it?`)) return "Export cancelled";
        await call("export_scan", { path, overwrite: true });
      }
      return `Scan exported to ${path}`;
    });

  const openScan = (path: string) =>
    run(async () => {
      await call("import_scan", { path });
      showComparison(null, null);
      await showHeldResult();
      return `Opened ${path}`;
    });

  const compareWith = (path: string) =>
    run(async () => {
      const comparison = (await call("compare_scan", { path })) as Comparison;
      showComparison(comparison, path);
      return null;
    });

  // Asks once for the earlier records of the folder at `path` while a comparison is shown; a
  // failure is logged and stores nothing, so a later call asks again.
  async function loadBefore(path: string | null | undefined): Promise<void> {
    if (!state.comparison || !path) return;
    if (scanned() !== beforeFor) {
      beforeFor = scanned();
      loading.clear();
      setState("before", {});
    }
    if (state.before[path] || loading.has(path)) return;
    const asked = generation;
    const scan = beforeFor;
    loading.add(path);
    try {
      const before = (await call("get_node_changes", { path })) as FolderBefore;
      if (asked !== generation || scanned() !== scan) return;
      setState("before", { ...state.before, [path]: before });
    } catch (e) {
      console.error(`Loading the earlier scan of ${path} failed:`, errorText(e));
    } finally {
      if (asked === generation) loading.delete(path);
    }
  }

  return {
    state,
    exportScan,
    openScan,
    compareWith,
    closeComparison: () => showComparison(null, null),
    loadBefore,
    // The earlier records of the folder at `path`: undefined without a comparison, while they
    // are on their way, or when they belong to another result.
    beforeOf: (path: string | null | undefined): FolderBefore | undefined => {
      const entry = state.comparison && path ? state.before[path] : undefined;
      return scanned() === beforeFor ? entry : undefined;
    },
  };
}

export type ScanFilesStore = ReturnType<typeof createScanFilesStore>;
