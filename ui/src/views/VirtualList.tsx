import { createVirtualizer } from "@tanstack/solid-virtual";
import { For, Show, type JSX } from "solid-js";

// A scrolling list that builds only the rows in and near its window, so a list of 100,000
// entries costs what a screenful does. Row heights are estimated, then measured once drawn
// (descriptions wrap). A row is rebuilt when the item at its index is replaced.
export function VirtualList<T extends object>(props: {
  class: string;
  items: readonly T[];
  estimate: (item: T) => number;
  children: (item: T) => JSX.Element;
}) {
  let scroller: HTMLDivElement | undefined;
  const virtualizer = createVirtualizer({
    get count() {
      return props.items.length;
    },
    getScrollElement: () => scroller ?? null,
    estimateSize: (i: number) => props.estimate(props.items[i]),
    overscan: 6,
  });
  return (
    <div class={props.class} ref={scroller}>
      <div class="virtual-space" style={{ height: `${String(virtualizer.getTotalSize())}px` }}>
        <For each={virtualizer.getVirtualItems()}>
          {(slot) => (
            <div
              class="virtual-slot"
              data-index={slot.index}
              ref={(el) => queueMicrotask(() => el.isConnected && virtualizer.measureElement(el))}
              style={{ transform: `translateY(${String(slot.start)}px)` }}
            >
              <Show when={props.items[slot.index]} keyed>
                {(item) => props.children(item)}
              </Show>
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
