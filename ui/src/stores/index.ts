import { callCommand } from "../api/client";
import type { CommandClient } from "../api/types";
import { createCleanupStore } from "./cleanup";
import { createReportSelection } from "./reportSelection";
import { pageStorage } from "./prefs";
import { createScanStore } from "./scan";

// The page's two stores over one command client; the real one unless a test passes its own.
// The page creates them once at start and hands them to its views, with the report's
// selection, which outlives every scan.
// Settings, view and layout are remembered in the page's storage unless `storage` says otherwise.
export function createPageStores(call: CommandClient = callCommand, storage: Storage | null = pageStorage()) {
  return {
    scan: createScanStore(call, storage),
    cleanup: createCleanupStore(call),
    reportSelection: createReportSelection(),
  };
}

export type PageStores = ReturnType<typeof createPageStores>;
