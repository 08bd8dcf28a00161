import { describe, expect, it } from "vitest";
import type { NodeInfo } from "../api/types";
import { node } from "../test/fakeHost";
import { escapeMarkup, fitText, nodeTip } from "./chartText";
import { extensionOf, fillFor, FOLDER_NEUTRAL, groupColor, groupOfName, groupTotals } from "./filetypes";
import { layoutRings } from "./sunburst";
import { FRAME_HEADER, FRAME_MARGIN, layoutNested } from "./treemap";

const file = (path: string, size: number) => node(path, { size, node_type: "File", child_count: 0 });

describe("layoutNested", () => {
  // /r: big/ (a, b), small/ (too small to open), f
  const tree: Record<string, NodeInfo[]> = {
    "/r/big": [file("/r/big/a", 300), node("/r/big/sub", { size: 100, child_count: 1 })],
    "/r/big/sub": [file("/r/big/sub/x", 100)],
  };
  const top = [node("/r/big", { size: 400, child_count: 2 }), node("/r/small", { size: 1, child_count: 5 }), file("/r/f", 200)];
  const cached = (n: NodeInfo) => tree[n.path];

  it("draws one level as the flat layout, and nothing missing", () => {
    const { rects, missing } = layoutNested(top, 800, 600, 1, cached);
    expect(rects.map((r) => [r.node.path, r.depth, r.parent, r.framed])).toEqual([
      ["/r/big", 0, -1, false],
      ["/r/f", 0, -1, false],
      ["/r/small", 0, -1, false],
    ]);
    expect(missing).toEqual([]);
  });

  it("frames each folder with its children inside, parents before children, to the levels asked", () => {
    const { rects, missing } = layoutNested(top, 800, 600, 3, cached);
    expect(rects.map((r) => [r.node.path, r.depth])).toEqual([
      ["/r/big", 0],
      ["/r/big/a", 1],
      ["/r/big/sub", 1],
      ["/r/big/sub/x", 2],
      ["/r/f", 0],
      ["/r/small", 0],
    ]);
    for (const r of rects) {
      if (r.parent < 0) continue;
      const p = rects[r.parent];
      expect(p.framed).toBe(true);
      expect(r.x).toBeGreaterThanOrEqual(p.x + FRAME_MARGIN - 1e-9);
      expect(r.y).toBeGreaterThanOrEqual(p.y + FRAME_HEADER - 1e-9);
      expect(r.x + r.w).toBeLessThanOrEqual(p.x + p.w - FRAME_MARGIN + 1e-9);
      expect(r.y + r.h).toBeLessThanOrEqual(p.y + p.h - FRAME_MARGIN + 1e-9);
    }
    // The tiny folder is neither opened nor asked for.
    expect(missing).toEqual([]);
  });

  it("asks only for uncached folders big enough to show something, and only below the last level", () => {
    const many = Array.from({ length: 5000 }, (_, i) => node(`/r/d${String(i)}`, { size: i === 0 ? 1e9 : 1, child_count: 3 }));
    const { missing } = layoutNested(many, 800, 600, 2, () => undefined);
    expect(missing.map((n) => n.path)).toEqual(["/r/d0"]);
    expect(layoutNested(many, 800, 600, 1, () => undefined).missing).toEqual([]);
  });
});

describe("layoutRings", () => {
  it("merges thin slices into one segment, so 4,200 equal files still draw a ring", () => {
    const files = Array.from({ length: 4200 }, (_, i) => file(`/p/img${String(i)}.jpg`, 2000));
    const rings = layoutRings(files, 1, () => undefined)!;
    expect(rings.segments).toHaveLength(1);
    const [s] = rings.segments;
    expect([s.node, s.count, s.size, s.start]).toEqual([null, 4200, 8_400_000, 0]);
    expect(s.end).toBeCloseTo(2 * Math.PI, 9);
  });

  it("keeps wide children, merges each run of thin ones per folder, and nests rings in their folder's angle", () => {
    const sub = [file("/r/a/x", 80), ...Array.from({ length: 100 }, (_, i) => file(`/r/a/t${String(i)}`, 0.2))];
    const top = [node("/r/a", { size: 100, child_count: 101 }), file("/r/b", 100), file("/r/tiny", 0.01)];
    const rings = layoutRings(top, 2, (n) => (n.path === "/r/a" ? sub : undefined))!;
    const seen = rings.segments.map((s) => [s.node?.path ?? `${String(s.count)} merged`, s.ring, s.parent]);
    expect(seen).toEqual([
      ["/r/a", 0, -1],
      ["/r/a/x", 1, 0],
      ["100 merged", 1, 0],
      ["/r/b", 0, -1],
    ]);
    const [a, x, merged] = rings.segments;
    expect(x.start).toBe(a.start);
    expect(merged.end).toBeCloseTo(a.end, 12);
    // A lone thin child is not drawn, and its angle stays taken.
    expect(rings.segments[3].end).toBeCloseTo((2 * Math.PI * 200) / 200.01, 12);
  });

  it("keeps the one-ring geometry and answers null when there is nothing to share", () => {
    const rings = layoutRings([file("/r/a", 1), file("/r/b", 1)], 1, () => undefined)!;
    expect(rings.segments[0].path).toMatch(/^M 550 300 L 650 300 A 250 250 0 0 1 /);
    expect(layoutRings([file("/r/z", 0)], 2, () => undefined)).toBeNull();
  });
});

describe("file types", () => {
  it("groups names by extension, case-blind, with versioned libraries among the binaries", () => {
    const cases: [string, string, string][] = [
      ["IMG_001.JPG", ".jpg", "images"],
      ["movie.mkv", ".mkv", "video"],
      ["song.flac", ".flac", "audio"],
      ["backup.tar.gz", ".gz", "archives"],
      ["report.pdf", ".pdf", "documents"],
      ["main.cpp", ".cpp", "code"],
      ["libc.so.6", ".6", "binaries"],
      ["tool.exe", ".exe", "binaries"],
      [".bashrc", "", "other"],
      ["notes.", "", "other"],
      ["README", "", "other"],
      ["data.xyz", ".xyz", "other"],
    ];
    expect(cases.map(([name]) => [name, extensionOf(name), groupOfName(name)])).toEqual(cases);
  });

  it("colours by kind or by type, folders neutral by type", () => {
    const byKind = (t: string) => `kind:${t}`;
    expect(fillFor(node("/r/d"), "kind", byKind)).toBe("kind:Directory");
    expect(fillFor(node("/r/d"), "type", byKind)).toBe(FOLDER_NEUTRAL);
    expect(fillFor(file("/r/a.png", 1), "type", byKind)).toBe(groupColor("images"));
  });

  it("sums the type table into the legend's groups, in the legend's order, empty groups left out", () => {
    const totals = groupTotals([
      { extension: ".txt", size: 5, count: 1 },
      { extension: ".jpg", size: 10, count: 2 },
      { extension: "", size: 7, count: 3 },
      { extension: ".png", size: 1, count: 1 },
    ]);
    expect(totals.map((g) => [g.key, g.size, g.count])).toEqual([
      ["images", 11, 3],
      ["documents", 5, 1],
      ["other", 7, 3],
    ]);
  });
});

describe("chart text", () => {
  it("cuts labels to the room with an ellipsis, by code point, and escapes markup", () => {
    expect(fitText("short", 100, 10)).toBe("short");
    expect(fitText("a rather long file name.txt", 60, 10)).toBe("a rather…");
    expect(fitText("abc", 5, 10)).toBe("");
    // Emoji are never split into half a surrogate pair.
    expect([...fitText("😀😀😀😀", 25, 10)].every((c) => c === "…" || c === "😀")).toBe(true);
    expect(escapeMarkup(`<b a="1">&'`)).toBe("&#60;b a=&#34;1&#34;&#62;&#38;&#39;");
  });

  it("says name, size, share, items and type in a tooltip", () => {
    expect(nodeTip(node("/r/d", { size: 512, item_count: 7 }), 1024)).toEqual({
      title: "d",
      lines: ["512 B · 50.0% of this folder", "7 items · Folder"],
    });
    expect(nodeTip(file("/r/p.JPG", 256), 1024).lines).toEqual(["256 B · 25.0% of this folder", "1 item · .jpg file · Images"]);
  });
});
