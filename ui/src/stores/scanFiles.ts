import { createStore } from "solid-js/store";
import type { CommandClient, Comparison } from "../api/types";
import { errorText } from "../api/types";

// The scan as a file: export the current result, open an export as the result, and compare the
// result with an export (or a folder scanned now). Paths are the user's typed text; the host
// reads and writes the files. `ask` puts a question to the user (a confirm dialog in the page).
export interface ScanFilesState {
  busy: boolean;
  message: string | null; // what the last action did or why it failed
  comparison: Comparison | null; // the last comparison, shown as "What grew"
  comparedWith: string | null;
}

export const EXISTS_SUFFIX = "already exists: confirm to replace it";

export function createScanFilesStore(
  call: CommandClient,
  showHeldResult: () => Promise<void>,
  ask: (question: string) => boolean,
) {
  const [state, setState] = createStore<ScanFilesState>({
    busy: false,
    message: null,
    comparison: null,
    comparedWith: null,
  });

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
      setState({ comparison: null, comparedWith: null });
      await showHeldResult();
      return `Opened ${path}`;
    });

  const compareWith = (path: string) =>
    run(async () => {
      const comparison = (await call("compare_scan", { path })) as Comparison;
      setState({ comparison, comparedWith: path });
      return null;
    });

  return {
    state,
    exportScan,
    openScan,
    compareWith,
    closeComparison: () => setState({ comparison: null, comparedWith: null }),
  };
}

export type ScanFilesStore = ReturnType<typeof createScanFilesStore>;
