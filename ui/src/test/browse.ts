import { vi } from "vitest";
import type { NodeInfo } from "../api/types";
import type { PageStores } from "../stores";
import { STATUS_POLL_MS } from "../stores/scan";
import { settle, type fakeHost } from "./fakeHost";

// Runs a whole scan through the fake host and leaves the page browsing `root`, with the host
// answering children from `tree` (path → children, host order). Children of a path in `held`
// stay pending until the test settles them (`host.take("get_node_children")`).
// Needs fake timers.
export async function browse(
  host: ReturnType<typeof fakeHost>,
  stores: PageStores,
  root: NodeInfo,
  tree: Record<string, NodeInfo[]>,
  held: readonly string[] = [],
): Promise<void> {
  host.answer("start_scan", () => null);
  host.answer("scan_status", () => ({ has_result: true, error: null }));
  host.answer("get_root_info", () => root);
  host.answer("get_node_children", (args) =>
    held.includes(String(args.path))
      ? new Promise((resolve, reject) => host.calls.push({ name: "get_node_children", args, resolve, reject }))
      : (tree[String(args.path)] ?? []),
  );
  await stores.scan.startScan();
  await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
  await settle();
}
