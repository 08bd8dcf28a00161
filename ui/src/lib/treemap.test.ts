import { describe, expect, it } from "vitest";
import type { NodeInfo } from "../api/types";
import { node } from "../test/fakeHost";
import { layoutTreemap, type TreemapRect } from "./treemap";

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
