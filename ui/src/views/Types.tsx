import { createEffect, createSignal, For, onCleanup, Show } from "solid-js";
import { groupColor, groupOfExtension } from "../lib/filetypes";
import { formatPercent, formatSize } from "../lib/format";
import { Name } from "../lib/Name";
import { largestFirst, sizeOf } from "../lib/sizes";
import type { PageStores } from "../stores";
import { Treemap } from "./Treemap";
import "./types.css";

export const NO_EXTENSION = "(no extension)";

// Every file extension under the current folder, largest total first (in the page's measure), beside the treemap: the
// row under the pointer, else the row chosen by a click, lights up its files in the map.
export function Types(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const { scan, charts } = props.stores;
  const path = () => scan.currentNode()?.path;
  createEffect(() => void charts.loadTypes(path()));
  const stats = () => {
    const rows = charts.typesOf(path());
    return rows && largestFirst(rows);
  };
  const [chosen, setChosen] = createSignal<string | null>(charts.highlight());
  const [hovered, setHovered] = createSignal<string | null>(null);
  createEffect(() => charts.setHighlight(hovered() ?? chosen()));
  // What stays lit once the table is gone is the choice, not the row last pointed at.
  onCleanup(() => charts.setHighlight(chosen()));
  const whole = () => sizeOf(scan.currentNode() ?? { size: 0 });

  return (
    <div class="types-view">
      <div class="types-table-wrap" onMouseLeave={() => setHovered(null)}>
        <Show when={stats()} fallback={<p class="types-loading">Counting file types…</p>}>
          {(rows) => (
            <table class="types-table">
              <thead>
                <tr>
                  <th>Type</th>
                  <th>Size</th>
                  <th>Files</th>
                  <th>Share</th>
                </tr>
              </thead>
              <tbody>
                <For each={rows()}>
                  {(row) => (
                    <tr
                      classList={{ chosen: chosen() === row.extension }}
                      tabindex="0"
                      onMouseEnter={() => setHovered(row.extension)}
                      onFocus={() => setHovered(row.extension)}
                      onBlur={() => setHovered(null)}
                      onClick={() => setChosen(chosen() === row.extension ? null : row.extension)}
                      onKeyDown={(e) => {
                        if (e.key === "Enter" || e.key === " ") {
                          e.preventDefault();
                          setChosen(chosen() === row.extension ? null : row.extension);
                        }
                      }}
                    >
                      <td class="type-name" dir="auto">
                        <span class="swatch" style={{ background: groupColor(groupOfExtension(row.extension)) }} />
                        {row.extension ? <Name text={row.extension} /> : NO_EXTENSION}
                      </td>
                      <td class="type-size">{formatSize(sizeOf(row))}</td>
                      <td class="type-count">{String(row.count)}</td>
                      <td class="type-share">{formatPercent(sizeOf(row), whole())}</td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          )}
        </Show>
      </div>
      <Treemap stores={props.stores} />
    </div>
  );
}
