import type { NodeInfo } from "../api/types";

// The charts' drawing area, in units: the treemap and the sunburst draw in it and their element
// scales it uniformly to fit the view, centred.
export const DRAWING_WIDTH = 800;
export const DRAWING_HEIGHT = 600;
export const DRAWING_VIEWBOX = `0 0 ${String(DRAWING_WIDTH)} ${String(DRAWING_HEIGHT)}`;

// The size a chart draws a node by: the one place the charts read it.
export function sizeOf(node: NodeInfo): number {
  return node.size;
}

// What a child's size counts for in a chart: finite and positive, else 0. A 0 size (or a
// negative or a non-number from a confused host) gets no shape, instead of poisoning the total
// for its siblings.
export function shareOf(node: NodeInfo): number {
  const size = sizeOf(node);
  return Number.isFinite(size) && size > 0 ? size : 0;
}
