import { createEffect, createMemo, Show } from "solid-js";
import type { NodeInfo } from "../api/types";
import { escapeMarkup, fitText, inkFor, nodeTip, smallItemsText, type TipLines } from "../lib/chartText";
import { displayName } from "../lib/displayName";
import { DRAWING_VIEWBOX } from "../lib/drawing";
import { fillFor } from "../lib/filetypes";
import { colorForType, formatPercent, formatSize } from "../lib/format";
import { layoutRings, SUNBURST_CX, SUNBURST_CY, type RingSegment } from "../lib/sunburst";
import type { PageStores } from "../stores";
import { opens } from "../stores/scan";
import { ChartFrame, createTooltip } from "./ChartParts";
import "./charts.css";
import { largestFirst, sizeOf } from "../lib/sizes";

const LABEL_FONT = 11;
const MERGED_FILL = "#607d8b";

// Only a folder with something in it can be opened from the ring.
function opensHere(node: NodeInfo | null): node is NodeInfo {
  return node !== null && opens(node) && node.child_count > 0;
}

function segmentText(s: RingSegment): string {
  return s.node ? displayName(s.node.name) : smallItemsText(s.count);
}

// A segment's label where one fits: along the ring when the segment is wide, along the radius
// when it is thick but narrow; turned so it never reads upside down, cut to the room it has.
function labelMarkup(s: RingSegment, fill: string): string {
  const sweep = s.end - s.start;
  const mid = (s.start + s.end) / 2;
  const rm = (s.inner + s.outer) / 2;
  const thickness = s.outer - s.inner;
  const x = SUNBURST_CX + rm * Math.cos(mid);
  const y = SUNBURST_CY + rm * Math.sin(mid);
  const half = LABEL_FONT / 2 + 1;
  let room: number;
  let turn = (mid * 180) / Math.PI;
  // Along the ring: a straight line across the segment, its ends kept inside both arcs and both
  // radial edges.
  const across = Math.min(
    2 * Math.sqrt(Math.max(0, (s.outer - 1) ** 2 - (rm + half) ** 2)),
    sweep < Math.PI ? 2 * (rm - half) * Math.sin(sweep / 2) : Infinity,
  );
  if (thickness >= LABEL_FONT + 4 && across >= 40) {
    room = across - 6;
    turn += 90;
  } else if (rm * sweep >= LABEL_FONT + 2) {
    room = thickness - 8;
  } else {
    return "";
  }
  const text = fitText(segmentText(s), room, LABEL_FONT);
  if (!text) return "";
  const norm = ((turn % 360) + 360) % 360;
  if (norm > 90 && norm < 270) turn += 180;
  return (
    `<text x="${x.toFixed(2)}" y="${y.toFixed(2)}" fill="${inkFor(fill)}" transform="rotate(${turn.toFixed(2)} ${x.toFixed(2)} ` +
    `${y.toFixed(2)})">${escapeMarkup(text)}</text>`
  );
}

// Rings of the current node's children, largest first in the page's measure: the first ring holds its children,
// each further ring (up to the chosen levels) the children of the folders in the ring inside it.
// A click on a non-empty folder opens it and a click on a file picks it for the details; while
// below the root, the disc in the middle, which names the current folder, goes up one level. With no ring to show (no children, or nothing to
// share) nothing is drawn, not even the disc.
//
// The segments are markup built in one pass with their opacity on one group; one handler on the
// drawing finds the segment behind the pointer by the index each carries.
export function Sunburst(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const { scan, charts } = props.stores;
  const current = () => scan.currentNode();
  const cached = (node: NodeInfo) =>
    Array.isArray(scan.state.childrenByPath[node.path]) ? largestFirst(scan.childrenOf(node)) : undefined;
  const rings = createMemo(() => layoutRings(largestFirst(scan.childrenOf(current())), charts.levels(), cached));
  const segments = () => rings()?.segments ?? [];
  createEffect(() => {
    for (const folder of rings()?.missing ?? []) void scan.loadChildren(folder.path);
  });

  const area = (<div class="chart-area" />) as HTMLDivElement;
  const tooltip = createTooltip(() => area);

  const wholeOf = (s: RingSegment) => (s.parent < 0 ? sizeOf(current() ?? { size: 0 }) : segments()[s.parent].size);
  const tipFor = (s: RingSegment): TipLines =>
    s.node
      ? nodeTip(s.node, wholeOf(s))
      : {
          title: smallItemsText(s.count),
          lines: [`${formatSize(s.size)} · ${formatPercent(s.size, wholeOf(s))} of this folder`],
        };
  const segmentAt = (target: EventTarget | null): RingSegment | undefined => {
    const hit = target instanceof Element ? target.closest("[data-i]") : null;
    return hit ? segments()[Number(hit.getAttribute("data-i"))] : undefined;
  };
  // A folder with something in it opens; a file (anything that is not a folder) is picked for
  // the details and the rings stay. An empty folder and the merged segment do nothing.
  const open = (s: RingSegment | undefined) => {
    if (s?.node && !opens(s.node)) {
      scan.selectNode(s.node);
      return;
    }
    if (!s || !opensHere(s.node)) return;
    const chain: NodeInfo[] = [];
    for (let k: number = segments().indexOf(s); k >= 0; k = segments()[k].parent) {
      const n = segments()[k].node;
      if (n) chain.unshift(n);
    }
    tooltip.hide();
    for (const n of chain) scan.selectNode(n);
  };

  const drawing = (<g />) as SVGGElement;
  createEffect(() => {
    const mode = charts.colour();
    let shapes = "";
    let labels = "";
    segments().forEach((s, i) => {
      const fill = s.node ? fillFor(s.node, mode, colorForType) : MERGED_FILL;
      shapes +=
        `<path d="${s.path}" fill="${fill}" stroke="#1a1a2e" stroke-width="1" ` +
        `cursor="pointer" data-i="${String(i)}"/>`;
      labels += labelMarkup(s, fill);
    });
    drawing.innerHTML = shapes
      ? `<g opacity="0.8">${shapes}</g><g class="chart-labels" text-anchor="middle" ` +
        `dominant-baseline="central" pointer-events="none">${labels}</g>`
      : "";
    tooltip.hide();
  });

  const svg = (
    <svg
      class="sunburst"
      viewBox={DRAWING_VIEWBOX}
      preserveAspectRatio="xMidYMid meet"
      onClick={(e) => open(segmentAt(e.target))}
      onMouseMove={(e) => {
        const s = segmentAt(e.target);
        if (s) tooltip.show(tipFor(s), e.clientX, e.clientY);
        else tooltip.hide();
      }}
      onMouseLeave={() => tooltip.hide()}
    >
      <Show when={rings() !== null && scan.state.breadcrumbs.length > 1}>
        <circle
          cx={SUNBURST_CX}
          cy={SUNBURST_CY}
          r={rings()?.inner ?? 0}
          fill="#16213e"
          stroke="#4fc3f7"
          stroke-width="2"
          opacity="0.9"
          cursor="pointer"
          onClick={() => scan.goUp()}
        />
      </Show>
      {drawing}
      <Show when={rings() !== null && current()}>
        {(node) => (
          <g class="sunburst-centre" text-anchor="middle" pointer-events="none" fill="#e8eaf0">
            <text x={SUNBURST_CX} y={SUNBURST_CY - 4} font-size="15" font-weight="bold">
              {fitText(displayName(node().name), 2 * (rings()?.inner ?? 0) - 30, 15)}
            </text>
            <text x={SUNBURST_CX} y={SUNBURST_CY + 16} font-size="13">
              {formatSize(sizeOf(node()))}
            </text>
          </g>
        )}
      </Show>
    </svg>
  ) as SVGSVGElement;

  area.append(svg, tooltip.el);
  return <ChartFrame stores={props.stores} area={area} />;
}
