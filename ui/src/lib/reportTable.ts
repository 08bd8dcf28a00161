// The report's rows: which children a filter keeps and the order a sort gives them. Kept apart
// from the view so they can be timed and tested on plain lists of a hundred thousand entries.
import type { NodeInfo } from "../api/types";
import { sizeOf } from "./sizes";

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
// finer order for accented letters but takes seconds over a hundred thousand names.
// Keys are kept per node record (the host's records are never changed), so sorting the same
// folder again only compares.
const nameKeys = new WeakMap<NodeInfo, string>();
const DIGIT_RUN = /\d+/g;

function nameKey(node: NodeInfo): string {
  let key = nameKeys.get(node);
  if (key === undefined) {
    key = node.name.toLowerCase().replace(DIGIT_RUN, (run) => run.padStart(12, "0"));
    nameKeys.set(node, key);
  }
  return key;
}

// While a comparison is shown: each row's change in bytes (signed), which the "change" key sorts
// by, and the rows of entries removed since the earlier scan, listed after the folder's own.
export interface RowChanges {
  bytes: (n: NodeInfo) => number;
  removed: readonly NodeInfo[];
}

function keyValue(key: SortKey, n: NodeInfo, changes?: RowChanges): number {
  switch (key) {
    case "change":
      return changes ? changes.bytes(n) : 0;
    case "items":
      return n.item_count;
    case "modified":
      return n.last_modified ?? 0;
    default:
      // A share is size over the same parent for every row: it sorts as size does. Both follow
      // the page's measure, so a sort made inside a computation is redone when it changes.
      return sizeOf(n);
  }
}

// Sorted copy of `children` by `sort`. Ties keep the order the host sent (largest first), in
// either direction: a descending sort is not the ascending one reversed.
export function sortRows(children: readonly NodeInfo[], sort: ReportSort, changes?: RowChanges): NodeInfo[] {
  const sign = sort.direction === "asc" ? 1 : -1;
  // Decorated once so the comparison reads plain numbers and strings: a hundred thousand rows
  // take about 1.7 million comparisons.
  const decorated = children.map((node, index) => ({
    node,
    index,
    folder: sort.foldersFirst && isFolder(node) ? 0 : 1,
    value: sort.key === "name" ? 0 : keyValue(sort.key, node, changes),
    name: sort.key === "name" ? nameKey(node) : "",
  }));
  const byName = sort.key === "name";
  const compareNames = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  decorated.sort(
    (a, b) =>
      a.folder - b.folder ||
      (byName ? compareNames(a.name, b.name) : a.value - b.value) * sign ||
      a.index - b.index,
  );
  return decorated.map((d) => d.node);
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
