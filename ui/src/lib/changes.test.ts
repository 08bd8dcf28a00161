import { afterEach, describe, expect, it } from "vitest";
import { node } from "../test/fakeHost";
import { changeOf, changeText, growthColour, GROWTH_COLOURS, removedChange, removedFrom, type FolderBefore } from "./changes";
import { setSizeMode } from "./sizes";

const rec = (name: string, size: number, allocated: number, items = 1, folder = false) => ({ name, size, allocated, items, folder });
const before = (children: ReturnType<typeof rec>[], disk_usage = true): FolderBefore => ({ found: true, disk_usage, children });

afterEach(() => setSizeMode("apparent"));

describe("changes since an earlier scan", () => {
  const earlier = before([rec("grew", 100, 4096), rec("same", 50, 4096), rec("less", 900, 8192), rec("dir", 10, 8192, 5, true), rec("gone", 70, 4096)]);
  const now = {
    grew: node("/r/grew", { size: 250, allocated: 4096, node_type: "File", item_count: 1 }),
    same: node("/r/same", { size: 50, allocated: 4096, node_type: "File", item_count: 1 }),
    less: node("/r/less", { size: 300, allocated: 4096, node_type: "File", item_count: 1 }),
    dir: node("/r/dir", { size: 10, allocated: 8192, item_count: 7 }),
    fresh: node("/r/fresh", { size: 30, allocated: 4096, node_type: "File", item_count: 1 }),
  };

  it.each([
    ["apparent", "grew", "grown", 150, "+150 B"],
    ["apparent", "same", "same", 0, "—"],
    ["apparent", "less", "shrunk", -600, "-600 B"],
    ["apparent", "dir", "grown", 0, "+0 B · +2 items"],
    ["apparent", "fresh", "added", 30, "added +30 B"],
    // On disk the same files read differently: the page's measure decides.
    ["allocated", "grew", "same", 0, "—"],
    ["allocated", "less", "shrunk", -4096, "-4 KB"],
    ["allocated", "fresh", "added", 4096, "added +4 KB"],
  ] as const)("in the %s measure %s is %s by %d (%s)", (mode, name, kind, bytes, text) => {
    setSizeMode(mode);
    const n = now[name];
    const change = changeOf(n, earlier);
    expect([change.kind, change.bytes]).toEqual([kind, bytes]);
    expect(changeText(change, n.node_type === "Directory")).toBe(text);
  });

  it("uses apparent sizes on disk too when the earlier scan knows no disk usage", () => {
    setSizeMode("allocated");
    const apparentOnly = before([rec("grew", 100, 0)], false);
    expect(changeOf(now.grew, apparentOnly)).toMatchObject({ kind: "grown", bytes: 150 });
  });

  it("lists what the folder no longer holds, and everything is added where the earlier scan had no folder", () => {
    const gone = removedFrom(Object.values(now), earlier);
    expect(gone.map((g) => g.name)).toEqual(["gone"]);
    expect(changeText(removedChange(gone[0], earlier), false)).toBe("removed -70 B");
    const nothingThere: FolderBefore = { found: false, disk_usage: true };
    expect(removedFrom(Object.values(now), nothingThere)).toEqual([]);
    expect(changeOf(now.same, nothingThere).kind).toBe("added");
  });

  it("colours growth by how much, from unknown to doubled", () => {
    const c = (kind: "grown" | "shrunk" | "same" | "added", before: number, after: number) =>
      growthColour({ kind, bytes: after - before, items: 0, before, after });
    expect([
      growthColour(undefined),
      c("same", 5, 5),
      c("shrunk", 10, 5),
      c("added", 0, 5),
      c("grown", 100, 105),
      c("grown", 100, 110),
      c("grown", 100, 200),
      c("grown", 0, 1),
    ]).toEqual([
      GROWTH_COLOURS.unknown,
      GROWTH_COLOURS.same,
      GROWTH_COLOURS.shrunk,
      GROWTH_COLOURS.added,
      GROWTH_COLOURS.little,
      GROWTH_COLOURS.grown,
      GROWTH_COLOURS.doubled,
      GROWTH_COLOURS.doubled,
    ]);
  });
});
