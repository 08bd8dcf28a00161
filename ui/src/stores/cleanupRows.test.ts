import { describe, expect, it } from "vitest";
import type { CleanupCandidate } from "../api/types";
import { buildPanelModel, chosenItems, SetRow, wholeSets } from "./cleanupRows";

const temp = (path: string, size: number): CleanupCandidate => ({
  path,
  size,
  category: "TempFiles",
  description: `Temporary/cache file: ${path.split("/").pop() ?? ""}`,
});
const dup = (path: string, kept: string, size: number): CleanupCandidate => ({
  path,
  size,
  category: "Duplicates",
  description: `Duplicate of ${kept} (${String(size)} bytes)`,
  duplicate_of: kept,
});

// Each row as one short text: kind, path (or the set's id for a heading), category, tickable.
const outline = (candidates: CleanupCandidate[], keep: Record<string, string> = {}) => {
  const m = buildPanelModel(candidates, keep);
  return m.rows.map((r) => {
    const kind = r instanceof SetRow ? r.kind : "item";
    if (r instanceof SetRow && r.kind === "set") return `set ${r.set.id}`;
    return `${kind} ${r.path} [${r.category}]${m.sizeOf.has(r.path) ? " tick" : ""}`;
  });
};

describe("buildPanelModel", () => {
  it("shows each set where its first candidate stands, under a heading, the host's kept copy first", () => {
    expect(
      outline([
        temp("/d/tmp/t", 5),
        dup("/d/x2", "/d/x1", 300),
        dup("/d/x3", "/d/x1", 300),
        dup("/d/y2", "/d/y1", 200),
        temp("/d/tmp/u", 7),
      ]),
    ).toEqual([
      "item /d/tmp/t [TempFiles] tick",
      "set /d/x1",
      "copy /d/x1 [Kept]",
      "copy /d/x2 [Duplicates] tick",
      "copy /d/x3 [Duplicates] tick",
      "set /d/y1",
      "copy /d/y1 [Kept]",
      "copy /d/y2 [Duplicates] tick",
      "item /d/tmp/u [TempFiles] tick",
    ]);
  });

  it("a kept copy stays tickable through another row that offers its path", () => {
    const model = buildPanelModel([temp("/d/x1", 300), dup("/d/x2", "/d/x1", 300)], {});
    expect(model.sizeOf).toEqual(new Map([["/d/x1", 300], ["/d/x2", 300]]));
    expect(model.rows.filter((r) => r.path === "/d/x1").map((r) => (r instanceof SetRow ? [r.kind, r.kept] : "item"))).toEqual([
      "item",
      ["copy", true],
    ]);
  });

  it("keeps the user's copy instead: the rows stay in place, the texts name the new kept copy", () => {
    const candidates = [dup("/d/x2", "/d/x1", 300), dup("/d/x3", "/d/x1", 300)];
    expect(outline(candidates, { "/d/x1": "/d/x3" })).toEqual([
      "set /d/x1",
      "copy /d/x1 [Duplicates] tick",
      "copy /d/x2 [Duplicates] tick",
      "copy /d/x3 [Kept]",
    ]);
    const rows = buildPanelModel(candidates, { "/d/x1": "/d/x3" }).rows;
    expect(rows.slice(1).map((r) => r.description)).toEqual([
      "Duplicate of /d/x3 (300 bytes)",
      "Duplicate of /d/x3 (300 bytes)",
      "Stays: the other copies of this set are duplicates of it",
    ]);
    // A choice that is not a copy of the set is ignored.
    expect(outline(candidates, { "/d/x1": "/elsewhere" })[1]).toBe("copy /d/x1 [Kept]");
  });

  it("a duplicate without a named kept copy, or one naming itself, is a row of its own", () => {
    const bare: CleanupCandidate = { path: "/d/x2", size: 3, category: "Duplicates", description: "Duplicate of /d/x1 (3 bytes)" };
    expect(outline([bare, dup("/d/z", "/d/z", 3)])).toEqual([
      "item /d/x2 [Duplicates] tick",
      "item /d/z [Duplicates] tick",
    ]);
  });

  it("without duplicate sets, the candidates are the rows as they are", () => {
    const candidates = [temp("/d/tmp/t", 5), temp("/d/tmp/u", 7)];
    expect(buildPanelModel(candidates, {}).rows).toBe(candidates);
  });
});

describe("chosenItems and wholeSets", () => {
  const candidates = [temp("/d/x1", 300), dup("/d/x2", "/d/x1", 300), temp("/d/tmp/t", 5), temp("/d/tmp/t", 5)];
  const model = buildPanelModel(candidates, {});

  it("lists each ticked path once, in row order, with its size; paths no row offers are left out", () => {
    expect(chosenItems(model, new Set(["/d/tmp/t", "/d/x2", "/gone"]))).toEqual([
      { path: "/d/x2", size: 300, category: "Duplicates", description: "Duplicate of /d/x1 (300 bytes)" },
      { path: "/d/tmp/t", size: 5, category: "TempFiles", description: "Temporary/cache file: t" },
    ]);
  });

  it.each([
    [["/d/x2"], []],
    [["/d/x1"], []],
    [["/d/x1", "/d/x2"], ["/d/x1"]],
    [["/d/tmp/t", "/d/x2", "/d/x1"], ["/d/x1"]],
  ])("ticks %j leave no copy of %j", (ticks, sets) => {
    expect(wholeSets(model, ticks).map((s) => s.id)).toEqual(sets);
  });
});
