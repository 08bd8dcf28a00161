// The report's rows: which children a filter keeps and the order a sort gives them. Kept apart
// from the view so they can be timed and tested on plain lists of a hundred thousand entries.
import type { NodeInfo } from "../api/types";
import { sizeReader } from "./sizes";

export type SortKey = "name" | "size" | "share" | "items" | "modified" | "change";
export type SortDirection = "asc" | "desc";

export interface ReportSort {
  key: SortKey;
  direction: SortDirection;
  // Folders above everything else, whatever the key.
  foldersFirst: boolean;
}

// Folders first, largest first: the order a folder opens in.
export const DEFAULT_SORT: ReportSort = { key: "size", direction: "desc", foldersFirst: true };

// The direction a column starts in when first clicked: biggest, most and newest first read
// best; names read A to Z.
export function firstDirection(key: SortKey): SortDirection {
  return key === "name" ? "asc" : "desc";
}

export interface ReportRows {
  rows: NodeInfo[];
  // Counts of the children before filtering.
  folders: number;
  others: number;
}

const isFolder = (n: NodeInfo) => n.node_type === "Directory";

// A name's sort key: case folded, every run of digits padded to one width, so that a plain
// string comparison puts "f2" before "f10" and ignores case. A locale-aware collator gives a
// finer order for accented letters but takes seconds over a hundred thousand names. Written as a
// scan rather than a replace with a callback, which costs several times more per name.
const DIGIT_WIDTH = 12;
const ZEROS = "0".repeat(DIGIT_WIDTH);
const isDigit = (c: number) => c >= 48 && c <= 57;

function nameKey(name: string): string {
  const s = name.toLowerCase();
  let key = "";
  let from = 0;
  for (let i = 0; i < s.length; i++) {
    if (!isDigit(s.charCodeAt(i))) continue;
    let end = i + 1;
    while (end < s.length && isDigit(s.charCodeAt(end))) end++;
    key += s.slice(from, i) + ZEROS.slice(Math.min(end - i, DIGIT_WIDTH)) + s.slice(i, end);
    from = end;
    i = end - 1;
  }
  return from === 0 ? s : key + s.slice(from);
}

// While a comparison is shown: each row's change in bytes (signed), which the "change" key sorts
// by, and the rows of entries removed since the earlier scan, listed after the folder's own.
export interface RowChanges {
  bytes: (n: NodeInfo) => number;
  removed: readonly NodeInfo[];
}

// Each child's place in its listing's name order (equal keys share a place), kept per listing:
// the host's lists are replaced whole, never changed, so a listing sorted by name once sorts by
// name again, in either direction, with numbers alone.
const nameRankCache = new WeakMap<readonly NodeInfo[], Uint32Array>();
// The work of a listing's name order begun but not finished (see nameRankSteps).
const nameRankWork = new WeakMap<readonly NodeInfo[], Iterator<void, Uint32Array>>();

// Comparisons (or keys made) between two pauses of nameRankSteps: a fraction of a millisecond.
const STEP = 4096;
// Entries sorted at a time before the merges: about as much work as a step.
const RUN = 1024;

// The name order of `children` as a sequence of small steps, so that it can be made in the
// page's idle moments without holding the page up for longer than a step: the name keys, then a
// stable merge sort of the children's indices by key, then each child's place. Needed at once,
// it costs about what one sort of them all would. The keys live only while it runs.
function* nameRankSteps(children: readonly NodeInfo[]): Generator<void, Uint32Array, void> {
  const n = children.length;
  const keys = new Array<string>(n);
  for (let i = 0; i < n; i++) {
    keys[i] = nameKey(children[i].name);
    if (i % STEP === STEP - 1) yield;
  }
  let from = new Uint32Array(n);
  let to = new Uint32Array(n);
  for (let i = 0; i < n; i++) from[i] = i;
  // Runs of RUN sorted by the engine's sort, one run a step (ties by index: the host's order).
  for (let lo = 0; lo < n; lo += RUN) {
    const run = Array.from(from.subarray(lo, Math.min(n, lo + RUN)));
    run.sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : a - b));
    from.set(run, lo);
    yield;
  }
  let work = 0;
  for (let width = RUN; width < n; width *= 2) {
    for (let lo = 0; lo < n; lo += 2 * width) {
      const mid = Math.min(n, lo + width);
      const hi = Math.min(n, lo + 2 * width);
      let i = lo;
      let j = mid;
      let k = lo;
      // On equal keys the left run's entry goes first: the order stays the host's.
      while (i < mid && j < hi) {
        to[k++] = keys[from[j]] < keys[from[i]] ? from[j++] : from[i++];
        if (++work === STEP) {
          work = 0;
          yield;
        }
      }
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    [from, to] = [to, from];
  }
  const ranks = new Uint32Array(n);
  for (let j = 1; j < n; j++) {
    const here = from[j];
    const before = from[j - 1];
    ranks[here] = keys[here] === keys[before] ? ranks[before] : j;
  }
  return ranks;
}

// Takes `children`'s name order one step further: its ranks once done, null while work remains.
function nameRankStep(children: readonly NodeInfo[]): Uint32Array | null {
  let work = nameRankWork.get(children);
  if (!work) {
    work = nameRankSteps(children);
    nameRankWork.set(children, work);
  }
  const step = work.next();
  if (!step.done) return null;
  nameRankWork.delete(children);
  nameRankCache.set(children, step.value);
  return step.value;
}

// Longest run of name-order work in one idle moment, so that a key or click that arrives
// meanwhile waits no longer than this.
const IDLE_SLICE_MS = 8;
// A page kept busy (a long scroll on a slow machine) leaves no idle moments: after this long
// without one the work goes on anyway, a short slice at a time, so that it is done within a few
// seconds rather than left to the click.
const IDLE_WAIT_MS = 100;
const BUSY_SLICE_MS = 4;

// Makes the name order of `children` in the page's idle moments, a few steps at a time, so that
// a first sort by name has only to place the rows. Returns what stops it (a listing no longer
// shown); the work done so far is kept for the listing.
export function prepareNameOrder(children: readonly NodeInfo[]): () => void {
  if (typeof requestIdleCallback !== "function" || nameRankCache.has(children)) return () => {};
  let handle = 0;
  const step = (deadline: IdleDeadline) => {
    const slice = deadline.didTimeout ? BUSY_SLICE_MS : Math.min(IDLE_SLICE_MS, deadline.timeRemaining() - 1);
    const until = performance.now() + slice;
    let ranks = nameRankStep(children);
    while (!ranks && performance.now() < until) ranks = nameRankStep(children);
    if (!ranks) handle = requestIdleCallback(step, { timeout: IDLE_WAIT_MS });
  };
  handle = requestIdleCallback(step, { timeout: IDLE_WAIT_MS });
  return () => cancelIdleCallback(handle);
}

function nameRanks(children: readonly NodeInfo[]): Uint32Array {
  let ranks = nameRankCache.get(children) ?? null;
  while (!ranks) ranks = nameRankStep(children);
  return ranks;
}

// A numeric column's value for a row; larger is more (bigger, more items, newer).
function keyValue(
  key: Exclude<SortKey, "name">,
  n: NodeInfo,
  size: (n: NodeInfo) => number,
  changes?: RowChanges,
): number {
  switch (key) {
    case "change":
      return changes ? changes.bytes(n) : 0;
    case "items":
      return n.item_count;
    case "modified":
      return n.last_modified ?? 0;
    default:
      // A share is size over the same parent for every row: it sorts as size does.
      return size(n);
  }
}

// Each child's place among the listing's values of `key`, ascending (equal values share one).
function valueRanks(
  children: readonly NodeInfo[],
  key: Exclude<SortKey, "name">,
  changes?: RowChanges,
): Uint32Array {
  // The measure is read once, here: the sort runs inside a computation, which then follows the
  // page's measure through one read rather than one per row.
  const size = sizeReader();
  const values = new Float64Array(children.length);
  for (let i = 0; i < children.length; i++) {
    const v = keyValue(key, children[i], size, changes);
    // Anything not a number sorts as the least value rather than breaking the order.
    values[i] = Number.isNaN(v) ? -Infinity : v;
  }
  const sorted = values.slice().sort();
  const ranks = new Uint32Array(values.length);
  for (let i = 0; i < values.length; i++) {
    // The first place holding this value: a binary search, so equal values share it.
    const v = values[i];
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (sorted[mid] < v) lo = mid + 1;
      else hi = mid;
    }
    ranks[i] = lo;
  }
  return ranks;
}

// Sorted copy of `children` by `sort`. Ties keep the order the host sent (largest first), in
// either direction: a descending sort is not the ascending one reversed.
//
// Each row gets one number, (group · n + place) · n + index, and the numbers are sorted by the
// engine's own numeric sort: no comparison calls back into script, and the index both breaks
// ties and says where the row came from. The largest number, under 2n², stays exact in a double
// for any listing under 67 million entries, far beyond what a page can hold.
export function sortRows(children: readonly NodeInfo[], sort: ReportSort, changes?: RowChanges): NodeInfo[] {
  const n = children.length;
  const ranks = sort.key === "name" ? nameRanks(children) : valueRanks(children, sort.key, changes);
  const order = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const place = sort.direction === "asc" ? ranks[i] : n - 1 - ranks[i];
    const group = sort.foldersFirst && isFolder(children[i]) ? 0 : 1;
    order[i] = (group * n + place) * n + i;
  }
  order.sort();
  const rows = new Array<NodeInfo>(n);
  for (let j = 0; j < n; j++) rows[j] = children[order[j] % n];
  return rows;
}

// Rows for the view: counts over all children (removed entries not counted), then the filter,
// then the sort.
export function reportRows(
  children: readonly NodeInfo[],
  sort: ReportSort = DEFAULT_SORT,
  filter = "",
  changes?: RowChanges,
): ReportRows {
  let folders = 0;
  for (const child of children) if (isFolder(child)) folders++;
  const matches = nameMatcher(filter);
  const all = changes?.removed.length ? [...children, ...changes.removed] : children;
  const kept = matches ? all.filter((c) => matches(c.name)) : all;
  return { rows: sortRows(kept, sort, changes), folders, others: children.length - folders };
}

// A name filter from the text of the filter box: null for an empty box (everything passes).
// Text holding *, ? or [ is a glob over the whole name (* any run, ? one character, [abc], [a-z]
// and [!abc] a set); other text is a substring. Both ignore case. A [ that has no closing ] is
// an ordinary character, so no text typed into the box can fail.
export function nameMatcher(text: string): ((name: string) => boolean) | null {
  if (text === "") return null;
  if (!/[*?[]/.test(text)) {
    const needle = text.toLocaleLowerCase();
    return (name) => name.toLocaleLowerCase().includes(needle);
  }
  const pattern = new RegExp(`^${globSource(text)}$`, "isu");
  return (name) => pattern.test(name);
}

// Escapes for unicode-mode patterns, which refuse escapes of characters that need none.
const escapeRe = (s: string) => s.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&");
const escapeInSet = (s: string) => s.replace(/[\\\][^-]/g, "\\$&");

function globSource(glob: string): string {
  const chars = [...glob];
  let out = "";
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i];
    if (c === "*") out += ".*";
    else if (c === "?") out += ".";
    else if (c === "[") {
      const set = readSet(chars, i);
      if (set) {
        out += set.source;
        i = set.end;
      } else {
        out += "\\[";
      }
    } else out += escapeRe(c);
  }
  return out;
}

// A bracket set starting at chars[start] ("["), as a regular-expression class, and the index of
// its "]"; null when it is not closed. A "]" right after "[" or "[!" belongs to the set.
function readSet(chars: string[], start: number): { source: string; end: number } | null {
  let i = start + 1;
  let negate = false;
  if (chars[i] === "!" || chars[i] === "^") {
    negate = true;
    i++;
  }
  const first = i;
  let body = "";
  for (; i < chars.length; i++) {
    const c = chars[i];
    if (c === "]" && i > first) return { source: `[${negate ? "^" : ""}${body}]`, end: i };
    // A dash between two characters is a range; anywhere else it is itself.
    if (c === "-" && i > first && chars[i + 1] !== undefined && chars[i + 1] !== "]") {
      const low = chars[i - 1];
      const high = chars[i + 1];
      // A backwards range (z-a) would throw; it matches nothing a person meant, so it is dropped.
      if (low > high) return null;
      body += "-";
      continue;
    }
    body += escapeInSet(c);
  }
  return null;
}
