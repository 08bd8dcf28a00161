import { createEffect, createMemo, createSignal, createUniqueId, on, onCleanup, Show } from "solid-js";
import type { NodeInfo } from "../api/types";
import { changeOf, growthColour } from "../lib/changes";
import { escapeMarkup, fitText, inkFor, nodeTip } from "../lib/chartText";
import { displayName } from "../lib/displayName";
import { DRAWING_HEIGHT, DRAWING_WIDTH } from "../lib/drawing";
import { extensionOf, fillFor, type ColourMode } from "../lib/filetypes";
import { colorForType, formatSize } from "../lib/format";
import { packColour, rasterize } from "../lib/raster";
import { FRAME_HEADER, hitIndex, layoutNested, type NestedRect } from "../lib/treemap";
import type { PageStores } from "../stores";
import { opens } from "../stores/scan";
import { CAN_MEASURE, ChartFrame, createTooltip, observeSize } from "./ChartParts";
import "./charts.css";
import { sizeOf } from "../lib/sizes";

const LABEL_FONT = 11;
const LINE = 13;
const DIMMED = "#2a3140";
// The seam between neighbours where the style sheet names none (as in tests).
const SEAM = "#1a1a2e";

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

// The rectangles painted onto a canvas of `width` × `height` CSS pixels, sharp at the screen's
// pixel ratio. The pixels are written by script in one image (see rasterize): drawing calls
// would leave the browser a shape per rectangle to rasterise, which for a hundred thousand
// costs many times more than the pixels themselves.
function paint(canvas: HTMLCanvasElement, list: readonly NestedRect[], fills: readonly string[], width: number, height: number) {
  const ratio = globalThis.devicePixelRatio || 1;
  const pw = Math.max(1, Math.round(width * ratio));
  const ph = Math.max(1, Math.round(height * ratio));
  if (canvas.width !== pw) canvas.width = pw;
  if (canvas.height !== ph) canvas.height = ph;
  canvas.style.width = `${String(width)}px`;
  canvas.style.height = `${String(height)}px`;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const image = ctx.createImageData(pw, ph);
  const packed = new Map<string, number>();
  const colours = fills.map((f) => {
    let c = packed.get(f);
    if (c === undefined) packed.set(f, (c = packColour(f)));
    return c;
  });
  const seam = getComputedStyle(canvas).getPropertyValue("--chart-seam").trim() || SEAM;
  rasterize(new Uint32Array(image.data.buffer), pw, ph, ratio, list, colours, packColour(seam));
  ctx.putImageData(image, 0, 0);
}

// Asks for a repaint whenever the same layout would look different: another pixel ratio (the
// window moved to another screen, or zoomed) or another colour scheme.
function createRepaintSignal() {
  const [epoch, setEpoch] = createSignal(0);
  if (typeof globalThis.matchMedia !== "function") return epoch;
  const bump = () => setEpoch((n) => n + 1);
  const scheme = globalThis.matchMedia("(prefers-color-scheme: light)");
  scheme.addEventListener("change", bump);
  let ratio: MediaQueryList | undefined;
  const followRatio = () => {
    ratio?.removeEventListener("change", onRatio);
    ratio = globalThis.matchMedia(`(resolution: ${String(globalThis.devicePixelRatio || 1)}dppx)`);
    ratio.addEventListener("change", onRatio);
  };
  function onRatio() {
    followRatio();
    bump();
  }
  followRatio();
  onCleanup(() => {
    scheme.removeEventListener("change", bump);
    ratio?.removeEventListener("change", onRatio);
  });
  return epoch;
}

// The current node's children as rectangles whose areas follow their sizes, and, with more than
// one level, each folder framed with its children inside it. The drawing takes the whole area
// the view has. A click on a folder opens it; a click on a file picks it for the details and
// stays here.
//
// A folder can hold a hundred thousand children: the rectangles are painted on a canvas, whose
// cost is the pixels rather than one element per shape (their opacity is the canvas's, as it was
// one group's), and the item behind the pointer is found in the layout by a grid index (built on
// the first look-up after each layout). Only the labels of rectangles large enough to hold one,
// and the focus ring, are elements, in a layer above that takes no pointer events. For the keyboard and screen readers the drawing is one focusable
// element: arrows walk the rectangles in drawing order, Enter opens or picks, the focused one
// shows its tooltip and a ring, and its description is announced.
export function Treemap(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const { scan, charts, scanFiles: files } = props.stores;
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
  // Indexed when first pointed at, not with the layout: drawing a folder does not wait for it.
  const hit = createMemo(() => hitIndex(rects(), width(), height()));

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

  // The drawing is laid out in CSS pixels from its top left corner, so a pointer's place in it
  // is its offset from there.
  const itemAt = (e: MouseEvent): number => {
    const box = view.getBoundingClientRect();
    return hit()(e.clientX - box.left, e.clientY - box.top);
  };
  const onMove = (e: MouseEvent) => {
    const i = itemAt(e);
    if (i < 0) tooltip.hide();
    else tooltip.show(tipFor(i), e.clientX, e.clientY);
  };

  const [spoken, setSpoken] = createSignal("");
  const showFocused = (i: number) => {
    const r = rects()[i];
    if (!r) return;
    const box = view.getBoundingClientRect();
    const tip = tipFor(i);
    tooltip.show(tip, box.left + r.x + r.w / 2, box.top + r.y + Math.min(r.h / 2, 20));
    setSpoken([displayName(tip.title), ...tip.lines].join(", "));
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

  const hintId = createUniqueId();
  const canvas = (<canvas aria-hidden="true" />) as HTMLCanvasElement;
  const labels = (<g class="chart-labels" />) as SVGGElement;
  const view = (
    <div
      class="treemap"
      tabindex="0"
      role="application"
      aria-roledescription="treemap"
      aria-label={`Treemap of ${displayName(current()?.name ?? "")}`}
      aria-describedby={hintId}
      onClick={(e) => activate(itemAt(e))}
      onMouseMove={onMove}
      onMouseLeave={() => tooltip.hide()}
      onKeyDown={onKey}
      onFocus={() => {
        if (focus() >= 0) showFocused(focus());
      }}
      onBlur={() => tooltip.hide()}
    >
      {canvas}
      <svg
        class="treemap-overlay"
        aria-hidden="true"
        width={width()}
        height={height()}
        viewBox={`0 0 ${String(width())} ${String(height())}`}
      >
        {labels}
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
            />
          )}
        </Show>
      </svg>
    </div>
  ) as HTMLDivElement;

  // By growth, while a comparison is shown: each rectangle by its change, which the earlier
  // scan's records of its folder tell (asked for each folder drawn with its children).
  const byGrowth = () => charts.colour() === "growth" && files.state.comparison !== null;
  createEffect(() => {
    if (!byGrowth()) return;
    void files.loadBefore(current()?.path);
    for (const r of rects()) if (r.framed) void files.loadBefore(r.node.path);
  });
  const growthFills = (list: readonly NestedRect[]): string[] =>
    list.map((r) => {
      const earlier = files.beforeOf(r.parent < 0 ? current()?.path : list[r.parent].node.path);
      return growthColour(earlier ? changeOf(r.node, earlier) : undefined);
    });

  const fillOf = (r: NestedRect, mode: ColourMode, lit: string | null) => {
    // Lighting one type dims every other file and the folders that are not frames.
    if (lit !== null && !r.framed && (r.node.node_type === "Directory" || extensionOf(r.node.name) !== lit)) return DIMMED;
    return fillFor(r.node, mode, colorForType);
  };
  const draw = (
    list: readonly NestedRect[],
    mode: ColourMode,
    lit: string | null,
    w: number,
    h: number,
    growth: string[] | null,
  ) => {
    const fills = growth ?? list.map((r) => fillOf(r, mode, lit));
    paint(canvas, list, fills, w, h);
    // The labels in one parse: a few hundred at most, as many as the area holds readable cells.
    let markup = "";
    list.forEach((r, i) => (markup += labelMarkup(r, fills[i])));
    labels.innerHTML = markup;
    // What is on screen, for whoever needs to know the drawing is complete.
    view.dataset.drawn = String(list.length);
    tooltip.hide();
    // The index for the pointer is built once the drawing is shown, while the user looks at it,
    // so neither the drawing nor the first move over it waits for it.
    clearTimeout(indexing);
    indexing = window.setTimeout(() => hit()(-1, -1), 50);
  };
  let indexing = 0;
  onCleanup(() => clearTimeout(indexing));
  // In the browser the drawing is repainted at most once a frame, just before it is shown: with
  // several levels the children of a hundred folders arrive one answer at a time, and each
  // would otherwise repaint every rectangle.
  const repaint = createRepaintSignal();
  let frame = 0;
  onCleanup(() => cancelAnimationFrame(frame));
  createEffect(() => {
    repaint();
    // Growth fills are worked out here, so that the earlier records arriving repaint.
    const growth = byGrowth() ? growthFills(rects()) : null;
    const args = [rects(), charts.colour(), charts.highlight(), width(), height(), growth] as const;
    if (!CAN_MEASURE) return draw(...args);
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => draw(...args));
  });

  area.append(
    view,
    tooltip.el,
    (
      <p id={hintId} class="visually-hidden">
        Arrow keys move between the rectangles, Enter opens a folder or shows a file's details.
      </p>
    ) as HTMLElement,
    (
      <p class="visually-hidden" aria-live="polite">
        {spoken()}
      </p>
    ) as HTMLElement,
  );
  return <ChartFrame stores={props.stores} area={area} growth />;
}
