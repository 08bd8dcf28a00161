import { callCommand } from "../api/client";
import type { CommandClient } from "../api/types";
import { createCleanupStore } from "./cleanup";
import { createReportSelection } from "./reportSelection";
import { createScanStore } from "./scan";

// The page's two stores over one command client; the real one unless a test passes its own.
// The page creates them once at start and hands them to its views, with the report's
// selection, which outlives every scan.
export function createPageStores(call: CommandClient = callCommand) {
  return {
    scan: createScanStore(call),
    cleanup: createCleanupStore(call),
    reportSelection: createReportSelection(),
  };
}

export type PageStores = ReturnType<typeof createPageStores>;
