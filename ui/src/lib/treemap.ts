import type { NodeInfo } from "../api/types";
import { shareOf } from "./drawing";

export interface TreemapRect {
  x: number;
  y: number;
  w: number;
  h: number;
  node: NodeInfo;
}

// Worst aspect ratio of a row of total area `sum` laid along a side of length `side`, whose
// largest member has area `max` and smallest `min`: the extremes are the only candidates.
function worstRatio(side: number, sum: number, max: number, min: number): number {
  const side2 = side * side;
  const sum2 = sum * sum;
  return Math.max((side2 * max) / sum2, sum2 / (side2 * min));
}

// Squarified treemap of `children` in the rectangle (x0, y0, width, height).
//
// Rectangles come out largest first (a stable sort: equal sizes keep the order they came in),
// one per child with a positive size, each with an area equal to its share of the total times
// the area of the rectangle; together they tile it without overlap. Returns an empty list when
// there is nothing to share or nowhere to draw (an empty or non-finite rectangle).
//
// Rows are filled greedily: a row keeps taking the next child while that does not make its
// worst aspect ratio worse, then it is laid along the shorter side of what is left and the rest
// is laid out the same way. The row's running sum and extremes are kept as it grows, so the
// whole layout is linear after the sort.
export function layoutTreemap(
  children: readonly NodeInfo[],
  width: number,
  height: number,
  x0: number,
  y0: number,
): TreemapRect[] {
  const finite = [width, height, x0, y0].every(Number.isFinite);
  if (children.length === 0 || !finite || !(width > 0) || !(height > 0)) return [];

  const nodes: NodeInfo[] = [];
  const sizes: number[] = [];
  let total = 0;
  for (const child of children) {
    const size = shareOf(child);
    if (size > 0) {
      nodes.push(child);
      sizes.push(size);
      total += size;
    }
  }
  if (!(total > 0) || !Number.isFinite(total)) return [];

  // Sorting indices keeps node and size together; Array.prototype.sort is stable.
  const order = nodes.map((_, i) => i);
  order.sort((a, b) => sizes[b] - sizes[a]);
  // Share first, then area: a child holding the whole total gets the whole area exactly.
  const area = width * height;
  const areas = order.map((i) => (sizes[i] / total) * area);
  // What is still to be placed from each position on, summed from the smallest up so that the
  // smallest children keep their precision.
  const rest = new Array<number>(areas.length + 1);
  rest[areas.length] = 0;
  for (let k = areas.length - 1; k >= 0; k--) rest[k] = rest[k + 1] + areas[k];

  const out: TreemapRect[] = new Array<TreemapRect>(areas.length);
  let x = x0;
  let y = y0;
  let w = width;
  let h = height;
  let i = 0;
  const n = areas.length;
  while (i < n) {
    const side = Math.min(w, h);
    if (!(side > 0)) {
      // Rounding used up the rectangle before the last children, whose areas were below what
      // the sum could resolve: they keep a rectangle, on the edge where the space ran out.
      for (let k = i; k < n; k++) {
        out[k] = { x, y, w: Math.max(w, 0), h: Math.max(h, 0), node: nodes[order[k]] };
      }
      break;
    }
    const max = areas[i];
    let sum = max;
    let worst = worstRatio(side, sum, max, max);
    let end = i + 1;
    // Sorted largest first, so the row's largest is its first and its smallest its last.
    while (end < n) {
      const next = areas[end];
      const grown = worstRatio(side, sum + next, max, next);
      if (grown > worst) break;
      sum += next;
      worst = grown;
      end++;
    }

    const thickness = sum / side;
    let offset = 0;
    if (w >= h) {
      // A column at the left edge: the row runs down the height.
      for (let k = i; k < end; k++) {
        const length = areas[k] / thickness;
        out[k] = { x, y: y + offset, w: thickness, h: length, node: nodes[order[k]] };
        offset += length;
      }
      // The free rectangle's shrinking side is derived from the area left, not by subtracting:
      // next to a huge row, a subtraction would cancel away the digits the small ones need.
      x += thickness;
      w = rest[end] / h;
    } else {
      // A strip along the top edge: the row runs across the width.
      for (let k = i; k < end; k++) {
        const length = areas[k] / thickness;
        out[k] = { x: x + offset, y, w: length, h: thickness, node: nodes[order[k]] };
        offset += length;
      }
      y += thickness;
      h = rest[end] / w;
    }
    i = end;
  }
  return out;
}
