import { createEffect, createMemo, createSignal, on, onCleanup, Show } from "solid-js";
import type { NodeInfo } from "../api/types";
import { escapeMarkup, fitText, inkFor, nodeTip } from "../lib/chartText";
import { displayName } from "../lib/displayName";
import { DRAWING_HEIGHT, DRAWING_WIDTH } from "../lib/drawing";
import { extensionOf, fillFor, type ColourMode } from "../lib/filetypes";
import { colorForType, formatSize } from "../lib/format";
import { FRAME_HEADER, layoutNested, type NestedRect } from "../lib/treemap";
import type { PageStores } from "../stores";
import { opens } from "../stores/scan";
import { CAN_MEASURE, ChartFrame, createTooltip, observeSize } from "./ChartParts";
import "./charts.css";
import { sizeOf } from "../lib/sizes";

const LABEL_FONT = 11;
const LINE = 13;
const DIMMED = "#2a3140";

// A label clipped by its own viewport, so however the estimate of its width errs it never spills
// out of its rectangle; lines already cut to the width with an ellipsis. The name is shown with
// its direction controls escaped; each <text> is laid out on its own, so it reorders nothing
// outside it.
function labelMarkup(r: NestedRect, fill: string): string {
  const w = r.w - 1;
  const h = r.framed ? FRAME_HEADER : r.h - 1;
  const room = w - 6;
  if (room < 14 || h < LINE) return "";
  const ink = inkFor(fill);
  const size = formatSize(sizeOf(r.node));
  const shown = displayName(r.node.name);
  let lines: string[];
  if (r.framed || h < 2 * LINE + 4) {
    const name = fitText(`${shown}  ${size}`, room, LABEL_FONT);
    lines = name ? [name] : [];
  } else {
    lines = [fitText(shown, room, LABEL_FONT), fitText(size, room, LABEL_FONT)].filter((t) => t !== "");
  }
  if (lines.length === 0) return "";
  const texts = lines
    .map((t, k) => `<text x="3" y="${String(12 + k * LINE)}">${escapeMarkup(t)}</text>`)
    .join("");
  return (
    `<svg x="${String(r.x)}" y="${String(r.y)}" width="${String(w)}" height="${String(h)}" ` +
    `fill="${ink}">${texts}</svg>`
  );
}

// The current node's children as rectangles whose areas follow their sizes, and, with more than
// one level, each folder framed with its own children inside it. The drawing takes the whole
// area the view has. A click on a folder opens it; a click on a file picks it for the details
// and stays here.
//
// A folder can hold a hundred thousand children, so the rectangles are plain markup built in one
// pass whenever the layout changes, not one reactive component each; the opacity is set once on
// the group that holds them (a per-shape opacity makes the browser paint a layer per shape), and
// one handler on the drawing finds the item behind the pointer by the index each shape carries.
export function Treemap(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const { scan, charts } = props.stores;
  const current = () => scan.currentNode();
  const [focus, setFocus] = createSignal(-1);

  const area = (<div class="chart-area" />) as HTMLDivElement;
  const size = observeSize(area);
  // Nothing is laid out before the area is measured: drawing at a guessed size first would
  // build every rectangle twice.
  const width = () => (CAN_MEASURE ? size().width : DRAWING_WIDTH);
  const height = () => (CAN_MEASURE ? size().height : DRAWING_HEIGHT);

  // Children of a folder inside the drawing: undefined while not fetched, which marks it missing.
  const cached = (node: NodeInfo) =>
    Array.isArray(scan.state.childrenByPath[node.path]) ? scan.childrenOf(node) : undefined;
  const layout = createMemo(() =>
    layoutNested(scan.childrenOf(current()), width(), height(), charts.levels(), cached),
  );
  // Only folders whose rectangle can show something are asked for, so a level asks at most as
  // many as the area holds readable cells.
  createEffect(() => {
    for (const folder of layout().missing) void scan.loadChildren(folder.path);
  });
  createEffect(on(current, () => setFocus(-1)));

  const tooltip = createTooltip(() => area);
  const rects = () => layout().rects;

  const tipFor = (i: number) => nodeTip(rects()[i].node, sizeOf(rects()[i].parent < 0 ? (current() ?? { size: 0 }) : rects()[rects()[i].parent].node));

  // The folder chain down to item i, outermost first: opening a nested folder opens each folder
  // on the way, so the trail back up stays whole.
  const chain = (i: number): NodeInfo[] => {
    const out: NodeInfo[] = [];
    for (let k = i; k >= 0; k = rects()[k].parent) out.unshift(rects()[k].node);
    return out;
  };
  const activate = (i: number) => {
    const r = rects()[i];
    if (!r) return;
    if (opens(r.node)) {
      tooltip.hide();
      for (const n of chain(i)) scan.selectNode(n);
    } else {
      scan.selectNode(r.node);
      setFocus(i);
    }
  };

  const indexOf = (target: EventTarget | null): number => {
    const hit = target instanceof Element ? target.closest("[data-i]") : null;
    return hit ? Number(hit.getAttribute("data-i")) : -1;
  };
  let shown = -1;
  const onMove = (e: MouseEvent) => {
    const i = indexOf(e.target);
    if (i < 0) {
      shown = -1;
      tooltip.hide();
      return;
    }
    if (i !== shown) shown = i;
    tooltip.show(tipFor(i), e.clientX, e.clientY);
  };

  // Keyboard: the drawing takes focus as a whole; arrows walk the rectangles in drawing order,
  // Enter opens or picks, and the focused one shows its tooltip beside it.
  const showFocused = (i: number) => {
    const r = rects()[i];
    const m = svg.getScreenCTM?.();
    if (!r) return;
    const x = r.x + r.w / 2;
    const y = r.y + Math.min(r.h / 2, 20);
    tooltip.show(tipFor(i), m ? m.a * x + m.e : x, m ? m.d * y + m.f : y);
  };
  const onKey = (e: KeyboardEvent) => {
    const n = rects().length;
    if (n === 0) return;
    let i = focus();
    if (e.key === "ArrowRight" || e.key === "ArrowDown") i = Math.min(n - 1, i + 1);
    else if (e.key === "ArrowLeft" || e.key === "ArrowUp") i = Math.max(0, i - 1);
    else if (e.key === "Home") i = 0;
    else if (e.key === "End") i = n - 1;
    else if ((e.key === "Enter" || e.key === " ") && i >= 0) {
      e.preventDefault();
      activate(i);
      return;
    } else return;
    e.preventDefault();
    setFocus(i);
    showFocused(i);
  };

  const drawing = (<g />) as SVGGElement;
  const svg = (
    <svg
      class="treemap"
      viewBox={`0 0 ${String(width())} ${String(height())}`}
      preserveAspectRatio="xMidYMid meet"
      tabindex="0"
      aria-label="Treemap"
      onClick={(e) => activate(indexOf(e.target))}
      onMouseMove={onMove}
      onMouseLeave={() => {
        shown = -1;
        tooltip.hide();
      }}
      onKeyDown={onKey}
      onFocus={() => {
        if (focus() >= 0) showFocused(focus());
      }}
      onBlur={() => tooltip.hide()}
    >
      {drawing}
      <Show when={rects()[focus()]}>
        {(r) => (
          <rect
            class="focus-ring"
            x={r().x}
            y={r().y}
            width={Math.max(1, r().w - 1)}
            height={Math.max(1, r().h - 1)}
            fill="none"
            stroke="#ffffff"
            stroke-width="2"
            pointer-events="none"
          />
        )}
      </Show>
    </svg>
  ) as SVGSVGElement;

  // One parse of the whole drawing: for tens of thousands of rectangles the browser's parser
  // builds them several times faster than element-by-element calls from script.
  const draw = (list: readonly NestedRect[], mode: ColourMode, lit: string | null) => {
    let shapes = "";
    let labels = "";
    list.forEach((r, i) => {
      let fill = fillFor(r.node, mode, colorForType);
      // Lighting one type dims every other file and the folders that are not frames.
      if (lit !== null && !r.framed && (r.node.node_type === "Directory" || extensionOf(r.node.name) !== lit)) {
        fill = DIMMED;
      }
      // Less one unit so neighbours show a seam; at least one so the tiniest share still shows.
      shapes +=
        `<rect x="${String(r.x)}" y="${String(r.y)}" width="${String(Math.max(1, r.w - 1))}" ` +
        `height="${String(Math.max(1, r.h - 1))}" fill="${fill}" data-i="${String(i)}"/>`;
      labels += labelMarkup(r, fill);
    });
    // What every rectangle shares is set once on their group and inherited: a presentation
    // attribute on each of tens of thousands of shapes is style the browser resolves per shape.
    drawing.innerHTML =
      `<g opacity="0.8" stroke="#1a1a2e" stroke-width="1" cursor="pointer">${shapes}</g>` +
      (labels ? `<g class="chart-labels" pointer-events="none">${labels}</g>` : "");
    if (shown >= 0) tooltip.hide();
    shown = -1;
  };
  // In the browser the drawing is rebuilt at most once a frame, just before it is painted: with
  // several levels the children of a hundred folders arrive one answer at a time, and each
  // would otherwise rebuild every rectangle.
  let frame = 0;
  onCleanup(() => cancelAnimationFrame(frame));
  createEffect(() => {
    const list = rects();
    const mode = charts.colour();
    const lit = charts.highlight();
    if (!CAN_MEASURE) return draw(list, mode, lit);
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => draw(list, mode, lit));
  });

  area.append(svg, tooltip.el);
  return <ChartFrame stores={props.stores} area={area} />;
}
