import { callCommand } from "../api/client";
import type { CommandClient } from "../api/types";
import { createCleanupStore } from "./cleanup";
import { createScanStore } from "./scan";

// The page's two stores over one command client; the real one unless a test passes its own.
// The page creates them once at start and hands them to its views.
export function createPageStores(call: CommandClient = callCommand) {
  return { scan: createScanStore(call), cleanup: createCleanupStore(call) };
}

export type PageStores = ReturnType<typeof createPageStores>;
