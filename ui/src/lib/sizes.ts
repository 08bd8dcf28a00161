// Which of a node's two sizes the page shows, and the one accessor every size, share, sort,
// chart area and total reads it through.
//
// "apparent" is the byte length of the contents; "allocated" is what the entry takes on disk
// (blocks in use: a sparse file takes less, a small file a whole block, a file with several
// names counts once). The choice is one signal for the whole page, so a view or a layout that
// read sizes inside a computation is redrawn when it changes. The scan store loads it from and
// saves it to the remembered settings.
import { createSignal } from "solid-js";

export type SizeMode = "apparent" | "allocated";

export const SIZE_MODES: readonly SizeMode[] = ["allocated", "apparent"];

// What the switch calls each measure.
export const SIZE_MODE_TEXT: Record<SizeMode, string> = { allocated: "on disk", apparent: "apparent" };

// Anything carrying both measures: the host's node records and its per-type totals.
export interface Sized {
  size: number;
  // Absent only from a host that predates it.
  allocated?: number | null;
}

const [mode, setMode] = createSignal<SizeMode>("apparent");

export const sizeMode = mode;

export function setSizeMode(next: SizeMode): void {
  setMode(next);
}

// The two measures of one item. A record without an allocated size (an older host) counts as
// its apparent size rather than as nothing, so its share stays visible.
const apparentOf = (item: Sized) => item.size;
const allocatedOf = (item: Sized) => (typeof item.allocated === "number" ? item.allocated : item.size);

// The measure the page shows, as a plain function of an item, with the measure read now, once:
// loops over many items inside a computation use it, which would otherwise record the measure
// as a dependency once per item.
export function sizeReader(): (item: Sized) => number {
  return mode() === "apparent" ? apparentOf : allocatedOf;
}

// The measure the page shows for `item`.
export function sizeOf(item: Sized): number {
  return sizeReader()(item);
}

// `list` largest first in the page's measure. The host sends children largest first by apparent
// size, so in that measure the list is returned as it came; in the other it is sorted again,
// stably, so equal sizes keep the host's order.
export function largestFirst<T extends Sized>(list: readonly T[]): readonly T[] {
  if (mode() === "apparent") return list;
  const size = sizeReader();
  return list
    .map((item, index) => ({ item, index, size: size(item) }))
    .sort((a, b) => b.size - a.size || a.index - b.index)
    .map((d) => d.item);
}
