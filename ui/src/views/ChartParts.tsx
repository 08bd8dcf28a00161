import { createEffect, createSignal, For, onCleanup, Show, type Accessor } from "solid-js";
import type { TipLines } from "../lib/chartText";
import { displayName } from "../lib/displayName";
import { GROWTH_LEGEND } from "../lib/changes";
import { groupTotals, type ColourMode } from "../lib/filetypes";
import { formatSize } from "../lib/format";
import type { PageStores } from "../stores";
import { MAX_LEVELS, MIN_LEVELS } from "../stores/charts";

const COLOUR_CHOICES: readonly { mode: ColourMode; text: string }[] = [
  { mode: "kind", text: "by kind" },
  { mode: "type", text: "by file type" },
  { mode: "growth", text: "by growth" },
];

const LEVEL_CHOICES = Array.from({ length: MAX_LEVELS - MIN_LEVELS + 1 }, (_, i) => MIN_LEVELS + i);

// The bar above a chart: how many levels it draws and what its colours mean. `growth`: the chart
// can colour by the change since an earlier scan, offered while a comparison is shown.
export function ChartControls(props: { stores: PageStores; growth?: boolean }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const charts = props.stores.charts;
  // The colours by growth end with the comparison they show.
  createEffect(() => {
    if (charts.colour() === "growth" && !props.stores.scanFiles.state.comparison) charts.setColour("kind");
  });
  return (
    <div class="chart-controls">
      <label>
        {"Levels "}
        <select
          class="chart-levels"
          value={String(charts.levels())}
          onChange={(e) => charts.setLevels(Number(e.currentTarget.value))}
        >
          <For each={LEVEL_CHOICES}>{(n) => <option value={String(n)}>{String(n)}</option>}</For>
        </select>
      </label>
      <span class="chart-colour" role="radiogroup" aria-label="Colour">
        {"Colour: "}
        <For each={COLOUR_CHOICES.filter((c) => c.mode !== "growth" || (props.growth && props.stores.scanFiles.state.comparison))}>
          {(c) => (
            <button
              class={charts.colour() === c.mode ? "active" : undefined}
              aria-pressed={charts.colour() === c.mode}
              onClick={() => charts.setColour(c.mode)}
            >
              {c.text}
            </button>
          )}
        </For>
      </span>
    </div>
  );
}

// While the colour follows the file type: each group with its total size under the current
// node, from the host's type totals. While it follows the growth since an earlier scan: what
// each colour stands for.
export function Legend(props: { stores: PageStores; growth?: boolean }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const { scan, charts } = props.stores;
  const path = () => scan.currentNode()?.path;
  createEffect(() => {
    if (charts.colour() === "type") void charts.loadTypes(path());
  });
  const rows = () => groupTotals(charts.typesOf(path()) ?? []);
  return (
    <>
      <Show when={props.growth && charts.colour() === "growth" && props.stores.scanFiles.state.comparison}>
        <ul class="chart-legend growth-legend" aria-label="Colours by growth">
          <For each={GROWTH_LEGEND}>
            {(g) => (
              <li>
                <span class="swatch" style={{ background: g.colour }} />
                <span class="legend-name">{g.text}</span>
              </li>
            )}
          </For>
          <li class="legend-note">{`since ${props.stores.scanFiles.state.comparedWith ?? ""}`}</li>
        </ul>
      </Show>
      <Show when={charts.colour() === "type"}>
      <ul class="chart-legend">
        <For each={rows()}>
          {(g) => (
            <li>
              <span class="swatch" style={{ background: g.color }} />
              <span class="legend-name">{g.text}</span>
              <span class="legend-size">{formatSize(g.size)}</span>
            </li>
          )}
        </For>
      </ul>
      </Show>
    </>
  );
}

// The one tooltip of a chart: a box inside the chart's area, filled as text (names are shown as
// written, never as markup, their direction controls escaped and the title isolated), placed
// next to the point it describes and kept inside the area.
export function createTooltip(area: Accessor<HTMLElement | undefined>) {
  const el = (<div class="chart-tooltip" role="tooltip" hidden />) as HTMLDivElement;
  const heading = document.createElement("div");
  heading.className = "tip-title";
  heading.dir = "auto";
  const title = document.createElement("bdi");
  heading.append(title);
  el.append(heading);
  const rest: HTMLDivElement[] = [];

  function show(tip: TipLines, clientX: number, clientY: number): void {
    title.textContent = displayName(tip.title);
    while (rest.length < tip.lines.length) {
      const line = document.createElement("div");
      rest.push(line);
      el.append(line);
    }
    rest.forEach((line, i) => {
      line.textContent = displayName(tip.lines[i] ?? "");
      line.hidden = i >= tip.lines.length;
    });
    el.hidden = false;
    const box = area()?.getBoundingClientRect();
    if (!box) return;
    const x = clientX - box.left + 14;
    const y = clientY - box.top + 14;
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    el.style.left = `${String(Math.max(0, x + w > box.width ? x - w - 20 : x))}px`;
    el.style.top = `${String(Math.max(0, y + h > box.height ? y - h - 20 : y))}px`;
  }
  return { el, show, hide: () => (el.hidden = true) };
}

// Whether element sizes can be followed; where not (as in tests) charts draw at a fixed size.
export const CAN_MEASURE = typeof ResizeObserver !== "undefined";

// The size of an element in CSS pixels, followed as the window or the layout changes; 0 × 0
// until it is first measured (the browser reports it after the layout of the frame that shows
// the element, before that frame is painted).
export function observeSize(el: HTMLElement): Accessor<{ width: number; height: number }> {
  const [size, setSize] = createSignal({ width: 0, height: 0 }, {
    equals: (a, b) => a.width === b.width && a.height === b.height,
  });
  if (!CAN_MEASURE) return size;
  const observer = new ResizeObserver((entries) => {
    const box = entries[entries.length - 1].contentRect;
    setSize({ width: Math.floor(box.width), height: Math.floor(box.height) });
  });
  observer.observe(el);
  onCleanup(() => observer.disconnect());
  return size;
}

// A chart's frame: its controls above the drawing's area, the legend below.
export function ChartFrame(props: { stores: PageStores; area: HTMLElement; growth?: boolean }) {
  return (
    <div class="chart-view">
      <ChartControls stores={props.stores} growth={props.growth} />
      {props.area}
      <Legend stores={props.stores} growth={props.growth} />
    </div>
  );
}
