// What the page remembers between runs: the scan settings, the view and the layout. Kept in the
// page's local storage as one JSON record; anything missing, unreadable or of the wrong kind is
// left at its start value, so a damaged or older record never stops the page.
import { SIZE_MODES, type SizeMode } from "../lib/sizes";
import type { ViewMode } from "./scan";

export interface Prefs {
  scanPath: string;
  followSymlinks: boolean;
  oneFileSystem: boolean;
  maxDepth: number | null;
  excludePatterns: string[];
  viewMode: ViewMode;
  sizeMode: SizeMode;
  // Sidebar width in CSS pixels; null until the user drags the splitter.
  sidebarWidth: number | null;
  detailsOpen: boolean;
}

export const PREFS_KEY = "dorvane.prefs";

// Every view, spelt as a record so the compiler names one added to ViewMode and missing here.
const VIEW_MODES: readonly string[] = Object.keys({
  tree: true,
  treemap: true,
  sunburst: true,
  types: true,
} satisfies Record<ViewMode, true>);

const CHECKS: { [K in keyof Prefs]: (v: unknown) => boolean } = {
  scanPath: (v) => typeof v === "string",
  followSymlinks: (v) => typeof v === "boolean",
  oneFileSystem: (v) => typeof v === "boolean",
  maxDepth: (v) => v === null || Number.isSafeInteger(v),
  excludePatterns: (v) => Array.isArray(v) && v.every((p) => typeof p === "string"),
  viewMode: (v) => typeof v === "string" && VIEW_MODES.includes(v),
  sizeMode: (v) => typeof v === "string" && (SIZE_MODES as readonly string[]).includes(v),
  sidebarWidth: (v) => v === null || (typeof v === "number" && Number.isFinite(v) && v > 0),
  detailsOpen: (v) => typeof v === "boolean",
};

// The page's storage, or null where there is none (some embedded views refuse it).
export function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function loadPrefs(storage: Storage | null): Partial<Prefs> {
  let saved: unknown;
  try {
    saved = JSON.parse(storage?.getItem(PREFS_KEY) ?? "null");
  } catch {
    return {};
  }
  if (!saved || typeof saved !== "object") return {};
  const out: Partial<Record<keyof Prefs, unknown>> = {};
  for (const key of Object.keys(CHECKS) as (keyof Prefs)[]) {
    const value: unknown = (saved as Record<string, unknown>)[key];
    if (Object.hasOwn(saved, key) && CHECKS[key](value)) out[key] = value;
  }
  return out as Partial<Prefs>;
}

// A full storage or a refusing one only costs the memory of this run.
export function savePrefs(storage: Storage | null, prefs: Prefs): void {
  try {
    storage?.setItem(PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // nothing to do: the page works on without remembering
  }
}
