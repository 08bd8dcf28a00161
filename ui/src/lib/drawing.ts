import type { NodeInfo } from "../api/types";
import { sizeOf } from "./sizes";

// The charts' drawing area, in units: the treemap and the sunburst draw in it and their element
// scales it uniformly to fit the view, centred.
export const DRAWING_WIDTH = 800;
export const DRAWING_HEIGHT = 600;
export const DRAWING_VIEWBOX = `0 0 ${String(DRAWING_WIDTH)} ${String(DRAWING_HEIGHT)}`;

// What a child's size (in the page's measure) counts for in a chart: finite and positive, else 0. A 0 size (or a
// negative or a non-number from a confused host) gets no shape, instead of poisoning the total
// for its siblings.
export function shareOf(node: NodeInfo): number {
  const size = sizeOf(node);
  return Number.isFinite(size) && size > 0 ? size : 0;
}
