import { vi } from "vitest";
import type { NodeInfo } from "../api/types";
import type { PageStores } from "../stores";
import { STATUS_POLL_MS } from "../stores/scan";
import { settle, type fakeHost } from "./fakeHost";

// Runs a whole scan through the fake host and leaves the page browsing `root`, with the host
// answering children from `tree` (path → children, host order) and counting nothing else.
// Needs fake timers.
export async function browse(
  host: ReturnType<typeof fakeHost>,
  stores: PageStores,
  root: NodeInfo,
  tree: Record<string, NodeInfo[]>,
): Promise<void> {
  host.answer("start_scan", () => null);
  host.answer("scan_status", () => ({ has_result: true, error: null }));
  host.answer("get_root_info", () => root);
  host.answer("get_node_children", (args) => tree[args.path as string] ?? []);
  await stores.scan.startScan();
  await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
  await settle();
}
