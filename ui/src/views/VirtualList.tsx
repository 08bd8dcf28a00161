import { createVirtualizer, measureElement } from "@tanstack/solid-virtual";
import { For, Show, type JSX } from "solid-js";

// A scrolling list that builds only the rows in and near its window, so a list of 100,000
// entries costs what a screenful does. Every row is first taken to be `estimate` pixels tall,
// then measured once drawn (names and descriptions may wrap). The estimate is one number
// because the virtualizer asks for it for every row, after every measurement. A row is rebuilt
// when the item at its index is replaced.
//
// Rows are measured only from the resize observer, which reports all new rows of a frame at
// once: measuring each row as it is attached would re-lay the positions of every row after it,
// once per row, which for 100,000 rows is most of the cost of showing them.
export function VirtualList<T extends object>(props: {
  class: string;
  items: readonly T[];
  estimate: number;
  children: (item: T) => JSX.Element;
}) {
  let scroller: HTMLDivElement | undefined;
  const virtualizer = createVirtualizer({
    get count() {
      return props.items.length;
    },
    getScrollElement: () => scroller ?? null,
    estimateSize: () => props.estimate,
    measureElement: (element, entry, instance) =>
      entry
        ? measureElement(element, entry, instance)
        : (instance.itemSizeCache.get(instance.options.getItemKey(instance.indexFromElement(element))) ??
          props.estimate),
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
