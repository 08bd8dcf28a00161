import { callCommand } from "../api/client";
import type { CommandClient } from "../api/types";
import { createChartStore } from "./charts";
import { createCleanupStore } from "./cleanup";
import { createItemActions } from "./itemActions";
import { createReportSelection } from "./reportSelection";
import { pageStorage } from "./prefs";
import { createScanStore } from "./scan";
import { createScanFilesStore } from "./scanFiles";

// The page's stores over one command client; the real one unless a test passes its own.
// The page creates them once at start and hands them to its views, with the report's
// selection, which outlives every scan. Clearing that selection also withdraws what it handed
// to the clean-up panel, so a hidden tick can never ride along with a later clean-up.
// Settings, view and layout are remembered in the page's storage unless `storage` says otherwise.
export function createPageStores(call: CommandClient = callCommand, storage: Storage | null = pageStorage()) {
  const scan = createScanStore(call, storage);
  // What a clean-up moved leaves the scan's views and the report's ticks.
  const onMoved = (paths: string[]) => {
    reportSelection.forget(paths);
    void scan.refreshAfterCleanup(paths);
  };
  const cleanup = createCleanupStore(call, { onMoved });
  const reportSelection = createReportSelection({ onClear: cleanup.clearManual });
  return {
    scan,
    cleanup,
    reportSelection,
    charts: createChartStore(call, () => scan.state.root),
    scanFiles: createScanFilesStore(
      call,
      scan.showHeldResult,
      (q) => window.confirm(q),
      () => scan.state.root,
    ),
    items: createItemActions(call, scan),
  };
}

export type PageStores = ReturnType<typeof createPageStores>;
