// How the charts draw (levels, colour), remembered in the browser's storage, the type the user
// points at in the table of types, and the host's type totals per folder.
import { createSignal } from "solid-js";
import { createStore } from "solid-js/store";
import { errorText, type CommandClient } from "../api/types";
import type { ColourMode, TypeStat } from "../lib/filetypes";

export const MIN_LEVELS = 1;
export const MAX_LEVELS = 4;
const LEVELS_KEY = "dorvane.chartLevels";
const COLOUR_KEY = "dorvane.chartColour";

// Storage can be absent or refuse (private modes, a full quota): the settings then last as long
// as the page.
function stored(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}
function store(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // kept for this page only
  }
}

export function clampLevels(value: unknown): number {
  const n = typeof value === "number" ? value : Number.parseInt(String(value), 10);
  if (!Number.isFinite(n)) return MIN_LEVELS;
  return Math.min(MAX_LEVELS, Math.max(MIN_LEVELS, Math.trunc(n)));
}

// `scanned` names the scan the totals belong to (the page passes its root record): totals of an
// earlier scan are never shown for a later one, even of the same folder.
export function createChartStore(call: CommandClient, scanned: () => unknown = () => null) {
  const [levels, setLevelsSignal] = createSignal(clampLevels(stored(LEVELS_KEY) ?? MIN_LEVELS));
  const [colour, setColourSignal] = createSignal<ColourMode>(stored(COLOUR_KEY) === "type" ? "type" : "kind");
  // The extension ("" for none) whose files the treemap brings forward; null for none.
  const [highlight, setHighlight] = createSignal<string | null>(null);
  const [types, setTypes] = createStore<{ byPath: Record<string, TypeStat[]>; loading: Record<string, boolean> }>({
    byPath: {},
    loading: {},
  });

  // Asks the host once per folder while a request is out; a failure is logged and stores
  // nothing, so a later call asks again. Totals are of a finished scan, which never changes, so
  // an answer is kept until another scan's result replaces it.
  let cachedFor: unknown = null;
  async function loadTypes(path: string | null | undefined): Promise<void> {
    const scan = scanned();
    if (scan !== cachedFor) {
      cachedFor = scan;
      setTypes({ byPath: {}, loading: {} });
    }
    if (!path || types.byPath[path] || types.loading[path]) return;
    setTypes("loading", path, true);
    try {
      const stats = ((await call("get_type_stats", { path })) ?? []) as TypeStat[];
      if (scanned() !== scan) return;
      setTypes({ byPath: { ...types.byPath, [path]: stats }, loading: { ...types.loading, [path]: false } });
    } catch (e) {
      console.error(`Loading the file types under ${path} failed:`, errorText(e));
      setTypes("loading", path, false);
    }
  }

  return {
    levels,
    setLevels(value: number) {
      const n = clampLevels(value);
      setLevelsSignal(n);
      store(LEVELS_KEY, String(n));
    },
    colour,
    setColour(mode: ColourMode) {
      setColourSignal(mode);
      store(COLOUR_KEY, mode);
    },
    highlight,
    setHighlight,
    // Reads the entry before comparing the scans, so a reader is tracked on both and sees the
    // answer that arrives after the cache was reset for a new scan.
    typesOf: (path: string | null | undefined): TypeStat[] | undefined => {
      const entry = path ? types.byPath[path] : undefined;
      return scanned() === cachedFor ? entry : undefined;
    },
    loadTypes,
  };
}

export type ChartStore = ReturnType<typeof createChartStore>;
