import { createEffect, createSignal, For, Show } from "solid-js";
import type { NodeInfo } from "../api/types";
import { Details } from "../frame/Details";
import { colorForType, formatPercent, formatSize, plural } from "../lib/format";
import type { PageStores } from "../stores";
import { opens, type ScanStore, type ViewMode } from "../stores/scan";
import { itemAttrs } from "../frame/ItemMenu";
import { displayName } from "../lib/displayName";
import { Name } from "../lib/Name";
import { largestFirst, sizeOf } from "../lib/sizes";

const TABS: readonly { text: string; mode: ViewMode }[] = [
  { text: "Report", mode: "tree" },
  { text: "Treemap", mode: "treemap" },
  { text: "Sunburst", mode: "sunburst" },
  { text: "Types", mode: "types" },
];

// The id of the area the tabs switch, for their aria-controls.
export const VIEW_PANEL_ID = "view-panel";

// Rows shown under one expanded row: the largest children, as the host sends them largest first.
export const TREE_CHILD_CAP = 40;
const INDENT_PX = 20;

// The left column: view tabs, the trail from the scan's root to the current node, an expandable
// tree whose top row is always the current node, and the details of the chosen node at its foot.
export function Sidebar(props: { stores: PageStores; ref?: (el: HTMLElement) => void }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  const s = scan.state;
  return (
    <aside class="sidebar" aria-label="Folders" ref={(el) => props.ref?.(el)}>
      <ViewTabs scan={scan} />
      <Show when={s.breadcrumbs.length > 0}>
        <nav class="breadcrumbs" aria-label="Folder trail">
          <button
            class="up-button"
            title="Up one level (Backspace)"
            aria-label="Up one level"
            disabled={s.breadcrumbs.length < 2}
            onClick={() => scan.goUp()}
          >
            ↑
          </button>
          <For each={s.breadcrumbs}>
            {(crumb, i) => (
              <button
                class="breadcrumb"
                title={displayName(crumb.path)}
                aria-current={i() === s.breadcrumbs.length - 1 ? "location" : undefined}
                onClick={() => scan.jumpToBreadcrumb(i())}
              >
                <Name text={crumb.name || crumb.path} />
                {" /"}
              </button>
            )}
          </For>
        </nav>
      </Show>
      {/* Keyed on the result: the top row keeps its flag while the current node changes under
          it, and a new result builds a fresh tree with its top row expanded. */}
      <Show when={s.root} keyed>
        {(rootNode) => (
          <>
            <div class="tree-header" aria-hidden="true">
              <span class="name">Name</span>
              <span class="size">Size</span>
              <span class="percentage" title="Share of the whole scan">% of scan</span>
              <span class="count">Items</span>
            </div>
            <div class="tree-view" role="tree" aria-label="Folder tree" onKeyDown={treeKeys}>
              <TreeRow scan={scan} node={scan.currentNode() ?? rootNode} depth={0} reference={sizeOf(rootNode)} />
            </div>
          </>
        )}
      </Show>
      <Details stores={props.stores} />
    </aside>
  );
}

function ViewTabs(props: { scan: ScanStore }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const s = props.scan.state;
  let list!: HTMLDivElement;
  // Arrow keys move along the tabs and show the view, as in any tab list.
  const onKeyDown = (e: KeyboardEvent) => {
    const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
    if (step === 0) return;
    e.preventDefault();
    const i = TABS.findIndex((t) => t.mode === s.viewMode);
    const next = TABS[(i + step + TABS.length) % TABS.length];
    props.scan.setViewMode(next.mode);
    list.querySelector<HTMLElement>(`#tab-${next.mode}`)?.focus();
  };
  return (
    <div class="view-tabs" role="tablist" aria-label="Views" ref={list} onKeyDown={onKeyDown}>
      <For each={TABS}>
        {(tab) => (
          <button
            id={`tab-${tab.mode}`}
            role="tab"
            aria-selected={s.viewMode === tab.mode}
            aria-controls={VIEW_PANEL_ID}
            tabindex={s.viewMode === tab.mode ? 0 : -1}
            class={s.viewMode === tab.mode ? "active" : undefined}
            onClick={() => props.scan.setViewMode(tab.mode)}
          >
            {tab.text}
          </button>
        )}
      </For>
    </div>
  );
}

const items = (tree: HTMLElement) => [...tree.querySelectorAll<HTMLElement>('[role="treeitem"]')];

// Up and down through the rows as drawn, End to the last; a row handles its own Left, Right
// and Enter.
function treeKeys(e: KeyboardEvent) {
  const tree = e.currentTarget as HTMLElement;
  const all = items(tree);
  const i = all.indexOf(document.activeElement as HTMLElement);
  let next: HTMLElement | undefined;
  if (e.key === "ArrowDown") next = all[Math.min(i + 1, all.length - 1)];
  else if (e.key === "ArrowUp") next = all[Math.max(i - 1, 0)];
  else if (e.key === "End") next = all.at(-1);
  else return;
  e.preventDefault();
  next?.focus();
}

function TreeRow(props: { scan: ScanStore; node: NodeInfo; depth: number; reference: number }) {
  // eslint-disable-next-line solid/reactivity -- a row's depth only sets how it starts
  const [expanded, setExpanded] = createSignal(props.depth === 0);
  const expandable = () => props.node.node_type === "Directory" && props.node.child_count > 0;
  let row!: HTMLDivElement;

  createEffect(() => {
    if (expanded() && expandable()) void props.scan.loadChildren(props.node.path);
  });

  // Keyed by node: when the shown node changes every child row is new and starts collapsed,
  // while rows of an unchanged list keep theirs. The largest come first in the page's measure.
  const children = () =>
    expanded() ? largestFirst(props.scan.childrenOf(props.node)).slice(0, TREE_CHILD_CAP) : [];

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== row) return;
    if (e.key === "Enter") {
      props.scan.selectNode(props.node);
    } else if (e.key === "ArrowRight" && expandable()) {
      if (!expanded()) setExpanded(true);
      else return; // open already: Down reaches the first child
    } else if (e.key === "ArrowLeft") {
      if (expandable() && expanded()) {
        setExpanded(false);
      } else {
        // To the row this one hangs under.
        const tree = row.closest('[role="tree"]') as HTMLElement;
        const all = items(tree);
        const parent = all
          .slice(0, all.indexOf(row))
          .reverse()
          .find((r) => Number(r.getAttribute("aria-level")) < props.depth + 1);
        parent?.focus();
      }
    } else {
      return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  const inspected = () => props.scan.state.inspected?.path === props.node.path;

  return (
    <>
      <div class="tree-indent" style={{ "padding-left": `${String(props.depth * INDENT_PX)}px` }}>
        {/* The caret toggles and stops there; the rest of the row selects. */}
        <div
          ref={row}
          class="tree-row"
          classList={{ inspected: inspected() }}
          role="treeitem"
          {...itemAttrs(props.node.path, opens(props.node))}
          aria-level={props.depth + 1}
          aria-expanded={expandable() ? expanded() : undefined}
          aria-selected={props.depth === 0 || inspected()}
          aria-label={`${displayName(props.node.name || props.node.path)}, ${formatSize(sizeOf(props.node))}`}
          tabindex={props.depth === 0 ? 0 : -1}
          onClick={() => props.scan.selectNode(props.node)}
          onKeyDown={onKeyDown}
        >
          <span
            class="tree-caret"
            aria-hidden="true"
            onClick={(e) => {
              e.stopPropagation();
              if (expandable()) setExpanded(!expanded());
            }}
          >
            {expandable() ? (expanded() ? "▾" : "▸") : " "}
          </span>
          <span class="icon" aria-hidden="true" style={{ color: colorForType(props.node.node_type) }}>
            {props.node.node_type === "Directory" ? "📁" : "📄"}
          </span>
          <span class="name" title={displayName(props.node.path)}>
            <Name text={props.node.name || props.node.path} />
          </span>
          <span class="size">{formatSize(sizeOf(props.node))}</span>
          <span class="percentage">{formatPercent(sizeOf(props.node), props.reference)}</span>
          <span class="count">{plural(props.node.item_count, "item")}</span>
        </div>
      </div>
      <For each={children()}>
        {(child) => (
          <TreeRow scan={props.scan} node={child} depth={props.depth + 1} reference={props.reference} />
        )}
      </For>
    </>
  );
}
