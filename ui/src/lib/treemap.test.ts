import { describe, expect, it } from "vitest";
import type { NodeInfo } from "../api/types";
import { node } from "../test/fakeHost";
import { hitIndex, layoutNested, layoutTreemap, type TreemapRect } from "./treemap";

const kids = (...sizes: number[]) => sizes.map((size, i) => node(`/r/c${String(i)}`, { size }));

// Small deterministic generator (mulberry32), so a failing case can be replayed from its seed.
function random(seed: number): () => number {
  let t = seed >>> 0;
  return () => {
    t = (t + 0x6d2b79f5) >>> 0;
    let r = Math.imul(t ^ (t >>> 15), 1 | t);
    r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}

// Sizes as a folder has them: mostly small, a few huge, some equal, some empty.
function folder(seed: number, count: number): NodeInfo[] {
  const rnd = random(seed);
  const sizes: number[] = [];
  for (let i = 0; i < count; i++) {
    const pick = rnd();
    if (pick < 0.05) sizes.push(0);
    else if (pick < 0.15) sizes.push(4096);
    else sizes.push(Math.round(Math.exp(rnd() * 30)));
  }
  return kids(...sizes);
}

const EPS = 1e-9;

// Every property the layout promises, checked against the input it was given.
function checkLayout(children: NodeInfo[], rects: TreemapRect[], W: number, H: number, X: number, Y: number) {
  const total = children.reduce((t, c) => t + c.size, 0);
  // One rectangle per non-empty child, largest first, equal sizes in input order.
  const expected = children
    .map((c, i) => ({ c, i }))
    .filter(({ c }) => c.size > 0)
    .sort((a, b) => b.c.size - a.c.size || a.i - b.i)
    .map(({ c }) => c);
  expect(rects.map((r) => r.node)).toEqual(expected);

  // Collected rather than asserted one by one: a fault names every rectangle it spoils.
  const bad = rects.filter((r) => {
    const want = (r.node.size / total) * W * H;
    return !(
      r.w >= 0 &&
      r.h >= 0 &&
      r.x >= X - EPS &&
      r.y >= Y - EPS &&
      r.x + r.w <= X + W + EPS &&
      r.y + r.h <= Y + H + EPS &&
      Math.abs(r.w * r.h - want) / want < 1e-6
    );
  });
  expect(bad).toEqual([]);
}

// Pairs whose interiors overlap by more than rounding; sorted by x so each rectangle is only
// compared with those that start before it ends.
function overlaps(rects: TreemapRect[]): [TreemapRect, TreemapRect][] {
  const byX = [...rects].sort((a, b) => a.x - b.x);
  const found: [TreemapRect, TreemapRect][] = [];
  for (let i = 0; i < byX.length; i++) {
    const a = byX[i];
    for (let j = i + 1; j < byX.length && byX[j].x < a.x + a.w - EPS; j++) {
      const b = byX[j];
      const dx = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
      const dy = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
      if (dx > EPS && dy > EPS) found.push([a, b]);
    }
  }
  return found;
}

describe("layoutTreemap", () => {
  it.each([
    ["no children", [] as number[], 800, 600],
    ["all sizes zero", [0, 0, 0], 800, 600],
    ["sizes that are not positive numbers", [NaN, -4, 0], 800, 600],
    ["zero width", [5, 3], 0, 600],
    ["negative height", [5, 3], 800, -1],
    ["a width that is not a number", [5, 3], NaN, 600],
    ["an infinite height", [5, 3], 800, Infinity],
  ])("lays out nothing for %s", (_, sizes, w, h) => {
    expect(layoutTreemap(kids(...sizes), w, h, 0, 0)).toEqual([]);
  });

  it("gives a single non-empty child the whole area, and empty siblings nothing", () => {
    const children = kids(0, 42, 0);
    expect(layoutTreemap(children, 800, 600, 0, 0)).toEqual([
      { x: 0, y: 0, w: 800, h: 600, node: children[1] },
    ]);
  });

  it("squarifies: rows grow while their worst aspect ratio does not get worse", () => {
    // The textbook case: 6 6 4 3 2 2 1 in a 6 × 4 rectangle, here offset by (10, 20) and shuffled.
    const children = kids(2, 6, 1, 3, 6, 2, 4);
    const rects = layoutTreemap(children, 6, 4, 10, 20);
    const got = rects.map((r) => [r.node.size, r.x - 10, r.y - 20, r.w, r.h]);
    const want = [
      // A column of 6, 6 on the left (along the short side, 4).
      [6, 0, 0, 3, 2],
      [6, 0, 2, 3, 2],
      // Then 3 × 4 is left: a strip of 4, 3 across the top.
      [4, 3, 0, 12 / 7, 7 / 3],
      [3, 3 + 12 / 7, 0, 9 / 7, 7 / 3],
      // Then 3 × 5/3: columns along the short side, each alone, since 2, 2 side by side
      // (ratio 2.88) would be worse than one 2 (ratio 1.39), and 2, 1 worse than one 2.
      [2, 3, 7 / 3, 1.2, 5 / 3],
      [2, 4.2, 7 / 3, 1.2, 5 / 3],
      // 0.6 × 5/3 left: the last one fills it.
      [1, 5.4, 7 / 3, 0.6, 5 / 3],
    ];
    expect(got).toHaveLength(want.length);
    got.forEach((row, i) => row.forEach((v, k) => expect(v).toBeCloseTo(want[i][k], 12)));
    checkLayout(children, rects, 6, 4, 10, 20);
  });

  it("takes the next child into the row when the worst ratio stays the same", () => {
    // In a square, one half alone is 1:2 and both halves side by side are 2:1 each: equal, so
    // they share one row (stacked down the left edge) instead of one column each.
    const children = kids(1, 1);
    expect(layoutTreemap(children, 600, 600, 0, 0).map(({ x, y, w, h }) => [x, y, w, h])).toEqual([
      [0, 0, 600, 300],
      [0, 300, 600, 300],
    ]);
  });

  it("keeps ties in the order they came in", () => {
    const children = kids(5, 9, 5, 5, 9, 1);
    const order = layoutTreemap(children, 800, 600, 0, 0).map((r) => r.node.path);
    expect(order).toEqual(["/r/c1", "/r/c4", "/r/c0", "/r/c2", "/r/c3", "/r/c5"]);
  });

  it.each([
    [1, 2, 800, 600, 0, 0],
    [2, 17, 800, 600, 0, 0],
    [3, 300, 800, 600, 0, 0],
    [4, 300, 37.5, 1000, -20, 5],
    [5, 1000, 1, 1, 0, 0],
  ])("tiles seeded folder %i (%i children) in %f × %f without overlap", (seed, count, w, h, x, y) => {
    const children = folder(seed, count);
    const rects = layoutTreemap(children, w, h, x, y);
    checkLayout(children, rects, w, h, x, y);
    expect(overlaps(rects)).toEqual([]);
  });

  it("holds for a folder of 20,000 children, with extreme size ratios", () => {
    const children = folder(6, 20_000);
    // A child 10^12 times larger than the smallest, and one of a single byte.
    children.push(node("/r/huge", { size: 1e15 }), node("/r/tiny", { size: 1 }));
    const rects = layoutTreemap(children, 800, 600, 0, 0);
    checkLayout(children, rects, 800, 600, 0, 0);
    expect(overlaps(rects)).toEqual([]);
  });

  it("does not reorder or change the list it was given", () => {
    const children = kids(1, 3, 2);
    const before = structuredClone(children);
    layoutTreemap(children, 800, 600, 0, 0);
    expect(children).toEqual(before);
  });
});

describe("hitIndex", () => {
  // What the index must answer: the last rectangle in drawing order whose drawn extent (at least
  // one unit each way) holds the point.
  const bruteForce = (rects: readonly TreemapRect[], x: number, y: number) => {
    for (let i = rects.length - 1; i >= 0; i--) {
      const r = rects[i];
      if (x >= r.x && x < r.x + Math.max(1, r.w) && y >= r.y && y < r.y + Math.max(1, r.h)) return i;
    }
    return -1;
  };

  it("finds the innermost item of a nested drawing, the frame around it, and nothing outside", () => {
    const tree: Record<string, NodeInfo[]> = {
      "/r/d": [node("/r/d/a", { size: 3 }), node("/r/d/b", { size: 1 })],
    };
    const top = [node("/r/d", { size: 4, child_count: 2 }), node("/r/f", { size: 4, node_type: "File", child_count: 0 })];
    const { rects } = layoutNested(top, 800, 600, 2, (n) => tree[n.path]);
    const names = rects.map((r) => r.node.name);
    const at = hitIndex(rects, 800, 600);
    // d takes the left half, framed: its name band on top, a, then b, inside it; f the right half.
    const cases: [number, number, string | null][] = [
      [1, 1, "d"],
      [200, 8, "d"],
      [1, 300, "d"],
      [200, 100, "a"],
      [200, 590, "b"],
      [400, 300, "f"],
      [799.5, 599.5, "f"],
      [800, 10, null],
      [10, 600, null],
      [-1, 10, null],
      [Number.NaN, 10, null],
    ];
    expect(cases.map(([x, y]) => { const i = at(x, y); return i < 0 ? null : names[i]; })).toEqual(cases.map((c) => c[2]));
  });

  it("answers as a search of every rectangle would, on 5,000 children with slivers", () => {
    const rects = layoutTreemap(folder(11, 5000), 1200, 700, 0, 0);
    const at = hitIndex(rects, 1200, 700);
    const rnd = random(5);
    const wrong: [number, number][] = [];
    for (let k = 0; k < 1000; k++) {
      // Half the points anywhere, half in the crowded corner where the smallest ones lie.
      const x = k % 2 ? rnd() * 1200 : 1200 - rnd() * 40;
      const y = k % 2 ? rnd() * 700 : 700 - rnd() * 40;
      if (at(x, y) !== bruteForce(rects, x, y)) wrong.push([x, y]);
    }
    expect(wrong).toEqual([]);
    // Every rectangle can be pointed at, the thinnest too.
    const missed = rects.filter((r, i) => at(r.x + Math.min(r.w, 1) / 2, r.y + Math.min(r.h, 1) / 2) < i);
    expect(missed.length).toBe(0);
  });

  it("finds nothing in an empty drawing", () => {
    expect(hitIndex([], 800, 600)(10, 10)).toBe(-1);
    expect(hitIndex(layoutTreemap(kids(1), 800, 600, 0, 0), 0, 0)(0, 0)).toBe(-1);
  });
});
