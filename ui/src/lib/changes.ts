// Each entry's change since an earlier scan, worked out in the page from what the host answers
// for one folder at a time (get_node_changes): the earlier scan's record of the folder and of
// each of its children. An entry is matched by its name inside the same folder, as the host
// matches entries by their path below each scan's root.
import type { NodeInfo } from "../api/types";
import { signedSize } from "./format";
import { sizeMode } from "./sizes";

// One child of the folder as the earlier scan held it.
export interface BeforeRecord {
  name: string;
  size: number;
  allocated: number;
  items: number;
  folder: boolean;
}

// What get_node_changes answers for a folder of the current scan.
export interface FolderBefore {
  // False: the earlier scan held nothing at this place, so everything inside it was added.
  found: boolean;
  // Whether the earlier scan's disk usage means anything (an export may carry apparent sizes
  // only); without it every change is one of apparent size, whatever the page's measure.
  disk_usage: boolean;
  size?: number;
  allocated?: number;
  items?: number;
  children?: BeforeRecord[];
}

export type ChangeKind = "added" | "removed" | "grown" | "shrunk" | "same";

export interface Change {
  kind: ChangeKind;
  // Signed differences, after minus before, in the measure the change is shown in.
  bytes: number;
  items: number;
  before: number;
  after: number;
}

// The measure a change is shown in: the page's own, unless the earlier scan knows no disk usage.
export function changeMeasure(before: FolderBefore): "size" | "allocated" {
  return sizeMode() === "allocated" && before.disk_usage ? "allocated" : "size";
}

const indexes = new WeakMap<FolderBefore, Map<string, BeforeRecord>>();

// The earlier records by name, built once per answer.
function byName(before: FolderBefore): Map<string, BeforeRecord> {
  let index = indexes.get(before);
  if (!index) {
    index = new Map((before.children ?? []).map((c) => [c.name, c]));
    indexes.set(before, index);
  }
  return index;
}

function kindOf(bytes: number, items: number): ChangeKind {
  if (bytes !== 0) return bytes > 0 ? "grown" : "shrunk";
  if (items !== 0) return items > 0 ? "grown" : "shrunk";
  return "same";
}

// The change of `node`, a child of the folder the earlier records `before` describe.
export function changeOf(node: NodeInfo, before: FolderBefore): Change {
  const measure = changeMeasure(before);
  const after = measure === "allocated" ? node.allocated : node.size;
  const old = before.found ? byName(before).get(node.name) : undefined;
  if (!old) return { kind: "added", bytes: after, items: node.item_count, before: 0, after };
  const was = old[measure];
  const bytes = after - was;
  const items = node.item_count - old.items;
  return { kind: kindOf(bytes, items), bytes, items, before: was, after };
}

// The children the earlier scan held that `children` (the folder's current ones) no longer has.
export function removedFrom(children: readonly NodeInfo[], before: FolderBefore): BeforeRecord[] {
  if (!before.found || !before.children?.length) return [];
  const now = new Set(children.map((c) => c.name));
  return before.children.filter((c) => !now.has(c.name));
}

// The change of an entry the current scan no longer holds.
export function removedChange(old: BeforeRecord, before: FolderBefore): Change {
  const was = old[changeMeasure(before)];
  return { kind: "removed", bytes: -was, items: -old.items, before: was, after: 0 };
}

// The change as a cell shows it: "added +3 KB", "+1.2 MB · +4 items", "removed -20 B", "—" when
// nothing changed. Items are told only for folders (a file is always one).
export function changeText(change: Change, folder: boolean): string {
  if (change.kind === "same") return "—";
  const bytes = signedSize(change.before, change.after);
  const items =
    folder && change.items !== 0 && change.kind !== "added" && change.kind !== "removed"
      ? ` · ${change.items > 0 ? "+" : "-"}${String(Math.abs(change.items))} item${Math.abs(change.items) === 1 ? "" : "s"}`
      : "";
  const word = change.kind === "added" || change.kind === "removed" ? `${change.kind} ` : "";
  return `${word}${bytes}${items}`;
}

// The treemap's colours by growth, with the legend that names them. Growth is bad news for a
// full disk, so it is warm and deepens with the share grown; shrinking is cool.
export const GROWTH_COLOURS = {
  added: "#b06ee0",
  doubled: "#d62828",
  grown: "#e76f51",
  little: "#f4a261",
  same: "#56606e",
  shrunk: "#2a9d8f",
  unknown: "#3a4250",
} as const;

export const GROWTH_LEGEND: readonly { colour: string; text: string }[] = [
  { colour: GROWTH_COLOURS.added, text: "added" },
  { colour: GROWTH_COLOURS.doubled, text: "doubled or more" },
  { colour: GROWTH_COLOURS.grown, text: "grown by 10% or more" },
  { colour: GROWTH_COLOURS.little, text: "grown by less than 10%" },
  { colour: GROWTH_COLOURS.same, text: "unchanged" },
  { colour: GROWTH_COLOURS.shrunk, text: "shrunk" },
];

// The fill for a change; `unknown` while the earlier records of its folder are on their way.
export function growthColour(change: Change | undefined): string {
  if (!change) return GROWTH_COLOURS.unknown;
  switch (change.kind) {
    case "added":
      return GROWTH_COLOURS.added;
    case "shrunk":
    case "removed":
      return GROWTH_COLOURS.shrunk;
    case "same":
      return GROWTH_COLOURS.same;
    default:
      if (change.before === 0 || change.bytes >= change.before) return GROWTH_COLOURS.doubled;
      return change.bytes * 10 >= change.before ? GROWTH_COLOURS.grown : GROWTH_COLOURS.little;
  }
}
