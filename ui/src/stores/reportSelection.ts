// The entries ticked in the report, kept for as long as the page lives: navigating, switching
// views and new scans leave it alone, and only `clear` empties it. Entries are the nodes as they
// were when ticked, in the order they were ticked, keyed by path. `onClear` runs after `clear`,
// so whatever was handed over from the selection can be withdrawn with it.
import { createSignal } from "solid-js";
import type { NodeInfo } from "../api/types";
import { sizeOf } from "../lib/sizes";
import { isWithin } from "./scan";

export function createReportSelection(options: { onClear?: () => void } = {}) {
  // Replaced whole on every change, so readers track one signal; Map keeps insertion order.
  const [picked, setPicked] = createSignal<ReadonlyMap<string, NodeInfo>>(new Map());

  function toggle(node: NodeInfo, on: boolean): void {
    const next = new Map(picked());
    if (on) {
      if (next.has(node.path)) return;
      next.set(node.path, node);
    } else if (!next.delete(node.path)) {
      return;
    }
    setPicked(next);
  }

  return {
    has: (path: string) => picked().has(path),
    nodes: (): NodeInfo[] => [...picked().values()],
    count: () => picked().size,
    // The plain sum over the ticked nodes, whichever folder each came from, in the page's measure.
    total: () => {
      let sum = 0;
      for (const n of picked().values()) sum += sizeOf(n);
      return sum;
    },
    toggle,
    // Unticks the entries that `paths` name or hold (what a clean-up moved away); the report's
    // hand-over to the panel is not withdrawn, as `clear` would.
    forget: (paths: readonly string[]) => {
      const next = new Map(picked());
      for (const key of next.keys()) if (paths.some((p) => isWithin(key, p))) next.delete(key);
      if (next.size !== picked().size) setPicked(next);
    },
    clear: () => {
      setPicked(new Map());
      options.onClear?.();
    },
  };
}

export type ReportSelection = ReturnType<typeof createReportSelection>;
