import type { NodeInfo } from "../api/types";
import { DRAWING_HEIGHT, DRAWING_WIDTH, shareOf } from "./drawing";
import { sizeOf } from "./sizes";

// The ring's geometry in drawing units: centred in the drawing.
export const SUNBURST_CX = DRAWING_WIDTH / 2;
export const SUNBURST_CY = DRAWING_HEIGHT / 2;
export const SUNBURST_OUTER = 250;
export const SUNBURST_INNER = 150;
// Segments of this sweep (radians) or less are not drawn; their angle is still used up.
export const SUNBURST_MIN_SWEEP = 0.01;
// Sweeps above this are drawn as two halves: their ends lie within 0.025 units of each other.
const FULL_TURN = 2 * Math.PI - 1e-4;

export interface SunburstSegment {
  node: NodeInfo;
  start: number;
  end: number;
  path: string;
}

// A number as the shortest decimal text that reads back as the same double, never in exponent
// form (SVG path parsers differ in what they accept there, and the text must stay exact).
// String() already gives the shortest round-trip digits; outside [1e-6, 1e21) it writes them with
// an exponent, which is expanded here digit for digit. -0 is written "0", as String() does.
export function formatCoordinate(n: number): string {
  if (!Number.isFinite(n)) throw new RangeError(`Not a finite coordinate: ${String(n)}`);
  const text = String(n);
  const match = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!match) return text;
  const [, sign, lead, fraction = "", expText] = match;
  const digits = lead + fraction;
  const exponent = Number(expText);
  if (exponent < 0) return `${sign}0.${"0".repeat(-exponent - 1)}${digits}`;
  // Only reached from 1e21 up, where the exponent exceeds the 17 digits a double needs.
  return sign + digits + "0".repeat(exponent - fraction.length);
}

// The outline of the ring segment that starts at angle `a` and sweeps `sweep` (radians,
// clockwise on screen from the +x axis): out along the start edge, clockwise along the outer
// arc, in along the end edge, back along the inner arc. The large-arc flag is set when the
// sweep exceeds half a turn.
export function segmentPath(
  a: number,
  sweep: number,
  cx = SUNBURST_CX,
  cy = SUNBURST_CY,
  outer = SUNBURST_OUTER,
  inner = SUNBURST_INNER,
): string {
  const f = formatCoordinate;
  if (sweep > FULL_TURN) {
    // A whole turn ends where it starts, and an arc between end points that the renderer takes
    // as equal is not drawn at all: a folder with one child would show an empty ring. Each arc
    // is then drawn as two half turns, through the point halfway round.
    const m = a + sweep / 2;
    const e = a + sweep;
    const at = (radius: number, angle: number) =>
      `${f(cx + radius * Math.cos(angle))} ${f(cy + radius * Math.sin(angle))}`;
    const R = `${f(outer)} ${f(outer)} 0 0 1`;
    const r = `${f(inner)} ${f(inner)} 0 0 0`;
    return (
      `M ${at(inner, a)} L ${at(outer, a)} A ${R} ${at(outer, m)} A ${R} ${at(outer, e)} ` +
      `L ${at(inner, e)} A ${r} ${at(inner, m)} A ${r} ${at(inner, a)}`
    );
  }
  const b = a + sweep;
  const large = sweep > Math.PI ? 1 : 0;
  const p1x = cx + inner * Math.cos(a);
  const p1y = cy + inner * Math.sin(a);
  const p2x = cx + outer * Math.cos(a);
  const p2y = cy + outer * Math.sin(a);
  const p3x = cx + outer * Math.cos(b);
  const p3y = cy + outer * Math.sin(b);
  const p4x = cx + inner * Math.cos(b);
  const p4y = cy + inner * Math.sin(b);
  return (
    `M ${f(p1x)} ${f(p1y)} L ${f(p2x)} ${f(p2y)} ` +
    `A ${f(outer)} ${f(outer)} 0 ${String(large)} 1 ${f(p3x)} ${f(p3y)} ` +
    `L ${f(p4x)} ${f(p4y)} ` +
    `A ${f(inner)} ${f(inner)} 0 ${String(large)} 0 ${f(p1x)} ${f(p1y)}`
  );
}

// One ring for `children`, in the order given, starting at angle 0. Each child sweeps its share
// of the full turn; those whose sweep is too thin to see are skipped but still take their
// angle, so the rest stay where their sizes put them. Sizes that are not finite and positive
// count as 0. Returns null when there is no ring at all (no children, or nothing to share),
// which differs from a ring whose every segment is too thin to draw.
export function layoutSunburst(children: readonly NodeInfo[]): SunburstSegment[] | null {
  let total = 0;
  for (const child of children) total += shareOf(child);
  if (!(total > 0) || !Number.isFinite(total)) return null;

  const segments: SunburstSegment[] = [];
  let a = 0;
  for (const child of children) {
    const sweep = (2 * Math.PI * shareOf(child)) / total;
    if (sweep > SUNBURST_MIN_SWEEP) {
      segments.push({ node: child, start: a, end: a + sweep, path: segmentPath(a, sweep) });
    }
    a += sweep;
  }
  return segments;
}

// One drawn segment of a sunburst with rings: a child (`node`), or the children of one folder too
// thin to draw on their own merged into one (`node` null, `count` of them, `size` their total).
export interface RingSegment {
  node: NodeInfo | null;
  count: number;
  size: number;
  ring: number;
  start: number;
  end: number;
  inner: number;
  outer: number;
  path: string;
  // Index of the segment of the folder this one lies in, -1 in the first ring.
  parent: number;
}

export interface RingLayout {
  segments: RingSegment[];
  missing: NodeInfo[];
  inner: number;
}

// Ring radii: one ring keeps the classic 150 to 250; more rings share 100 to 290 evenly.
export function ringRadii(levels: number): { inner: number; width: number } {
  if (levels <= 1) return { inner: SUNBURST_INNER, width: SUNBURST_OUTER - SUNBURST_INNER };
  return { inner: 100, width: (290 - 100) / levels };
}

// A folder's children are asked for only when its segment sweeps at least this much: a thinner
// one could show nothing of them, and it bounds the folders one drawing asks for to 2π ÷ 0.05,
// about 125 a ring.
export const MIN_OPEN_SWEEP = 0.05;

// `levels` rings: the current node's children in the first, in the host's order from angle 0,
// and each folder's children in the next ring within its folder's angle. Children whose sweep is
// SUNBURST_MIN_SWEEP or less are merged, per folder, into one segment for each run of them, drawn
// when the run together is wide enough; so a folder of thousands of tiny files still draws its
// ring. Returns null when there is no ring at all.
export function layoutRings(
  children: readonly NodeInfo[],
  levels: number,
  childrenOf: (node: NodeInfo) => readonly NodeInfo[] | undefined,
): RingLayout | null {
  const { inner, width } = ringRadii(levels);
  const segments: RingSegment[] = [];
  const missing: NodeInfo[] = [];

  const place = (list: readonly NodeInfo[], from: number, span: number, ring: number, parent: number): boolean => {
    let total = 0;
    for (const child of list) total += shareOf(child);
    if (!(total > 0) || !Number.isFinite(total)) return false;
    const r0 = inner + ring * width;
    const r1 = r0 + width;
    let a = from;
    let run = { start: 0, sweep: 0, count: 0, size: 0 };
    const flush = () => {
      if (run.count > 0 && run.sweep > SUNBURST_MIN_SWEEP) {
        segments.push({
          node: null,
          count: run.count,
          size: run.size,
          ring,
          start: run.start,
          end: run.start + run.sweep,
          inner: r0,
          outer: r1,
          path: segmentPath(run.start, run.sweep, SUNBURST_CX, SUNBURST_CY, r1, r0),
          parent,
        });
      }
      run = { start: 0, sweep: 0, count: 0, size: 0 };
    };
    for (const child of list) {
      const sweep = (span * shareOf(child)) / total;
      if (sweep > SUNBURST_MIN_SWEEP) {
        flush();
        const index = segments.length;
        segments.push({
          node: child,
          count: 1,
          size: sizeOf(child),
          ring,
          start: a,
          end: a + sweep,
          inner: r0,
          outer: r1,
          path: segmentPath(a, sweep, SUNBURST_CX, SUNBURST_CY, r1, r0),
          parent,
        });
        if (ring + 1 < levels && child.node_type === "Directory" && child.child_count > 0 && sweep >= MIN_OPEN_SWEEP) {
          const inside = childrenOf(child);
          if (inside) place(inside, a, sweep, ring + 1, index);
          else missing.push(child);
        }
      } else if (shareOf(child) > 0) {
        if (run.count === 0) run.start = a;
        run.sweep += sweep;
        run.count += 1;
        run.size += sizeOf(child);
      }
      a += sweep;
    }
    flush();
    return true;
  };

  if (!place(children, 0, 2 * Math.PI, 0, -1)) return null;
  return { segments, missing, inner };
}
