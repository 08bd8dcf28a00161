import { callCommand } from "../api/client";
import type { CommandClient } from "../api/types";
import { createCleanupStore } from "./cleanup";
import { createReportSelection } from "./reportSelection";
import { createScanStore } from "./scan";

// The page's two stores over one command client; the real one unless a test passes its own.
// The page creates them once at start and hands them to its views, with the report's
// selection, which outlives every scan. Clearing that selection also withdraws what it handed
// to the clean-up panel, so a hidden tick can never ride along with a later clean-up.
export function createPageStores(call: CommandClient = callCommand) {
  const cleanup = createCleanupStore(call);
  return {
    scan: createScanStore(call),
    cleanup,
    reportSelection: createReportSelection({ onClear: cleanup.clearManual }),
  };
}

export type PageStores = ReturnType<typeof createPageStores>;
