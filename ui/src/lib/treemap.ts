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

// One drawn rectangle of a nested treemap: `depth` 0 for the current node's children; `parent`
// is the index of the enclosing folder's item (-1 at depth 0), and every item comes after its
// parent, so drawing in list order puts children over their folder's frame.
export interface NestedRect extends TreemapRect {
  depth: number;
  parent: number;
  // Set on a folder drawn with its children inside: the band at its top that holds its label.
  framed: boolean;
}

// Room a framed folder keeps around its children: a band for its name on top, a margin on the
// other sides. A folder smaller than this plus a visible cell is not opened.
export const FRAME_HEADER = 16;
export const FRAME_MARGIN = 3;
const MIN_INNER = 6;
// Folders whose rectangle is smaller than this area have their children neither drawn nor asked
// for: they could show nothing readable. It bounds the requests of one drawing to what its area
// can hold (at most width × height ÷ 2400 folders, about 200 at 800 × 600).
export const MIN_OPEN_AREA = 2400;

export interface NestedLayout {
  rects: NestedRect[];
  // Folders whose children are wanted for the drawing and not yet cached, largest first.
  missing: NodeInfo[];
}

// A treemap `levels` deep: the children of the current node in (x0, y0, width, height), then,
// inside each folder rectangle big enough, that folder's children, and so on. `childrenOf`
// answers the cached children of a folder, or undefined when they have not been fetched.
export function layoutNested(
  children: readonly NodeInfo[],
  width: number,
  height: number,
  levels: number,
  childrenOf: (node: NodeInfo) => readonly NodeInfo[] | undefined,
): NestedLayout {
  const rects: NestedRect[] = [];
  const missing: NodeInfo[] = [];
  const place = (list: readonly NodeInfo[], x: number, y: number, w: number, h: number, depth: number, parent: number) => {
    for (const r of layoutTreemap(list, w, h, x, y)) {
      const index = rects.length;
      // The flat layout's own object, given its place in the nesting: copying each of a hundred
      // thousand would cost more than laying them out.
      const item = r as NestedRect;
      item.depth = depth;
      item.parent = parent;
      item.framed = false;
      rects.push(item);
      if (depth + 1 >= levels || r.node.node_type !== "Directory" || r.node.child_count <= 0) continue;
      const innerW = r.w - 2 * FRAME_MARGIN;
      const innerH = r.h - FRAME_HEADER - FRAME_MARGIN;
      if (r.w * r.h < MIN_OPEN_AREA || innerW < MIN_INNER || innerH < MIN_INNER) continue;
      const inside = childrenOf(r.node);
      if (!inside) {
        missing.push(r.node);
        continue;
      }
      item.framed = true;
      place(inside, r.x + FRAME_MARGIN, r.y + FRAME_HEADER, innerW, innerH, depth + 1, index);
    }
  };
  place(children, 0, 0, width, height, 0, -1);
  return { rects, missing };
}

// Side of the square cells the hit index files rectangles under, in drawing units.
const HIT_CELL = 16;

// What lies under a point of a drawn treemap: the index of the last rectangle in drawing order
// whose drawn extent holds it (the innermost, since children come after their folder), or -1.
//
// Each rectangle is filed under every cell of a coarse grid it touches, in drawing order, so a
// look-up reads one cell's list from its end. A rectangle counts as drawn at least one unit wide
// and high, as the drawing shows it, so even the thinnest can be pointed at. Building is linear
// in the rectangles plus the cells they cover (each level tiles the area once), which keeps it
// to a few milliseconds for a hundred thousand; it is done on the first look-up, so a drawing
// that is never pointed at never pays for it.
export function hitIndex(rects: readonly TreemapRect[], width: number, height: number): (x: number, y: number) => number {
  if (rects.length === 0 || !(width > 0) || !(height > 0)) return () => -1;
  let find: ((x: number, y: number) => number) | undefined;
  return (x, y) => (find ??= buildHitIndex(rects, width, height))(x, y);
}

function buildHitIndex(rects: readonly TreemapRect[], width: number, height: number): (x: number, y: number) => number {
  const cols = Math.ceil(width / HIT_CELL);
  const rows = Math.ceil(height / HIT_CELL);
  const cellsOf = (r: TreemapRect): [number, number, number, number] => [
    Math.max(0, Math.floor(r.x / HIT_CELL)),
    Math.min(cols - 1, Math.floor((r.x + Math.max(1, r.w)) / HIT_CELL)),
    Math.max(0, Math.floor(r.y / HIT_CELL)),
    Math.min(rows - 1, Math.floor((r.y + Math.max(1, r.h)) / HIT_CELL)),
  ];
  // Two passes, counting then filing, into one flat array: cell c's rectangles are
  // items[start[c] .. start[c + 1]).
  const start = new Int32Array(cols * rows + 1);
  for (const r of rects) {
    const [c0, c1, r0, r1] = cellsOf(r);
    for (let row = r0; row <= r1; row++) for (let c = c0; c <= c1; c++) start[row * cols + c + 1]++;
  }
  for (let c = 1; c < start.length; c++) start[c] += start[c - 1];
  const items = new Int32Array(start[start.length - 1]);
  const fill = start.slice(0, -1);
  rects.forEach((r, i) => {
    const [c0, c1, r0, r1] = cellsOf(r);
    for (let row = r0; row <= r1; row++) for (let c = c0; c <= c1; c++) items[fill[row * cols + c]++] = i;
  });
  return (x, y) => {
    if (!(x >= 0 && x < width && y >= 0 && y < height)) return -1;
    const cell = Math.floor(y / HIT_CELL) * cols + Math.floor(x / HIT_CELL);
    for (let k = start[cell + 1] - 1; k >= start[cell]; k--) {
      const r = rects[items[k]];
      if (x >= r.x && x < r.x + Math.max(1, r.w) && y >= r.y && y < r.y + Math.max(1, r.h)) return items[k];
    }
    return -1;
  };
}
