// What the clean-up panel shows for a list of candidates, as plain data: the rows in order, which
// paths can be ticked, what each path weighs, and the duplicate sets. The store derives it from
// its candidates and the user's choices of kept copies, and both the lists on screen and the
// paths sent to the host are read from it, so the host is never sent a path the panel does not
// show.
import type { CleanupCandidate } from "../api/types";

// One set of identical files. The host lists every copy but the one it keeps, and names that one
// in each candidate's `duplicate_of`; the page shows the whole set and lets the user keep
// another copy instead.
export interface DuplicateSet {
  // The host's kept copy, which names the set.
  id: string;
  // Every copy, the host's kept one first, then the candidates in the host's order.
  copies: string[];
  size: number;
  // The copy that stays: the user's choice, else the host's.
  kept: string;
}

// A row of a duplicate set: its heading ("set", no path) or one of its copies ("copy"), the
// kept one included. Other candidates are rows as they are, so a long list of temporary files
// costs no object per row.
export class SetRow {
  constructor(
    readonly kind: "set" | "copy",
    readonly set: DuplicateSet,
    readonly path: string,
    readonly size: number,
    readonly category: string,
    readonly description: string,
    // A copy that stays; it cannot be ticked.
    readonly kept: boolean,
  ) {}
}

export type PanelRow = CleanupCandidate | SetRow;

export interface PanelModel {
  rows: readonly PanelRow[];
  sets: DuplicateSet[];
  // Each path that at least one shown row lets the user tick, with its size (from the first
  // such row).
  sizeOf: ReadonlyMap<string, number>;
  // The set each copy belongs to.
  setOf: ReadonlyMap<string, DuplicateSet>;
}

export const KEPT_CATEGORY = "Kept";
export const KEPT_DESCRIPTION = "Stays: the other copies of this set are duplicates of it";

// The host's description names its own kept copy; once the user keeps another, the page says
// the same in the host's words about the new one.
export function duplicateDescription(kept: string, size: number): string {
  return `Duplicate of ${kept} (${String(size)} bytes)`;
}

export function isTickable(row: PanelRow): boolean {
  return !(row instanceof SetRow) || (row.kind === "copy" && !row.kept);
}

// Builds the panel's rows. Candidates keep the host's order; the copies of a set are shown
// together where the set's first candidate stands, under a heading, the host's kept copy first.
// `keep` maps a set's id to the copy the user chose to keep; a choice that is not a copy of the
// set is ignored. Without duplicate sets the candidates are the rows, unchanged.
export function buildPanelModel(
  candidates: readonly CleanupCandidate[],
  keep: Readonly<Record<string, string>>,
): PanelModel {
  const sets = new Map<string, DuplicateSet>();
  const members = new Map<string, Set<string>>();
  const setOf = new Map<string, DuplicateSet>();
  const candidateOf = new Map<string, CleanupCandidate>();
  for (const c of candidates) {
    const id = c.duplicate_of;
    if (c.category !== "Duplicates" || !id || id === c.path) continue;
    let set = sets.get(id);
    let copies = members.get(id);
    if (!set || !copies) {
      set = { id, copies: [id], size: c.size, kept: id };
      copies = new Set([id]);
      sets.set(id, set);
      members.set(id, copies);
      setOf.set(id, set);
    }
    if (copies.has(c.path)) continue;
    copies.add(c.path);
    set.copies.push(c.path);
    setOf.set(c.path, set);
    candidateOf.set(c.path, c);
  }
  for (const [id, set] of sets) {
    const choice = Object.hasOwn(keep, id) ? keep[id] : undefined;
    if (choice !== undefined && members.get(id)?.has(choice)) set.kept = choice;
  }

  let rows: PanelRow[] | readonly CleanupCandidate[] = candidates;
  if (sets.size > 0) {
    const grouped: PanelRow[] = [];
    const shownSets = new Set<string>();
    for (const c of candidates) {
      const set = c.category === "Duplicates" && c.duplicate_of ? sets.get(c.duplicate_of) : undefined;
      if (!set) {
        grouped.push(c);
        continue;
      }
      if (shownSets.has(set.id)) continue;
      shownSets.add(set.id);
      grouped.push(new SetRow("set", set, "", set.size, "Duplicates", "", false));
      for (const path of set.copies) grouped.push(copyRow(set, path, candidateOf.get(path)));
    }
    rows = grouped;
  }

  const sizeOf = new Map<string, number>();
  for (const row of rows) if (isTickable(row) && !sizeOf.has(row.path)) sizeOf.set(row.path, row.size);
  return { rows, sets: [...sets.values()], setOf, sizeOf };
}

function copyRow(set: DuplicateSet, path: string, offered: CleanupCandidate | undefined): SetRow {
  const kept = path === set.kept;
  const description = kept
    ? KEPT_DESCRIPTION
    : set.kept === set.id && offered
      ? offered.description
      : duplicateDescription(set.kept, set.size);
  return new SetRow("copy", set, path, set.size, kept ? KEPT_CATEGORY : "Duplicates", description, kept);
}

// One path the clean-up call will carry, as the confirm stage lists it.
export interface ChosenItem {
  path: string;
  size: number;
  category: string;
  description: string;
}

// The ticked paths that the panel shows, each once, in the order of the rows, with the size
// and texts of the first row that offers it. This is the confirm stage's list and, in the
// order of the ticks, exactly what the clean-up call sends.
export function chosenItems(model: PanelModel, selected: ReadonlySet<string>): ChosenItem[] {
  const out: ChosenItem[] = [];
  const seen = new Set<string>();
  if (selected.size === 0) return out;
  for (const row of model.rows) {
    if (!isTickable(row) || !selected.has(row.path) || seen.has(row.path)) continue;
    seen.add(row.path);
    out.push({ path: row.path, size: row.size, category: row.category, description: row.description });
  }
  return out;
}

// The duplicate sets of which every copy is ticked (a kept copy can be ticked through another
// row that offers the same path, a temporary file say). Moving such a selection would leave no
// copy of the file at all.
export function wholeSets(model: PanelModel, selected: Iterable<string>): DuplicateSet[] {
  const out: DuplicateSet[] = [];
  const checked = new Set<DuplicateSet>();
  const ticked = new Set(selected);
  for (const path of ticked) {
    const set = model.setOf.get(path);
    if (!set || checked.has(set)) continue;
    checked.add(set);
    if (set.copies.every((p) => ticked.has(p))) out.push(set);
  }
  return out;
}
