import { createEffect, createSignal, For, Show } from "solid-js";
import type { NodeInfo } from "../api/types";
import { colorForType, formatPercent, formatSize } from "../lib/format";
import type { PageStores } from "../stores";
import type { ScanStore, ViewMode } from "../stores/scan";
import { displayName } from "../lib/displayName";
import { Name } from "../lib/Name";

const TABS: readonly { text: string; mode: ViewMode }[] = [
  { text: "Report", mode: "tree" },
  { text: "Treemap", mode: "treemap" },
  { text: "Sunburst", mode: "sunburst" },
];

// Rows shown under one expanded row: the largest children, as the host sends them largest first.
export const TREE_CHILD_CAP = 40;
const INDENT_PX = 20;

// The left column: view tabs, the trail of opened nodes, and an expandable tree whose top row is
// always the current node.
export function Sidebar(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  const s = scan.state;
  return (
    <aside class="sidebar">
      <div class="view-tabs">
        <For each={TABS}>
          {(tab) => (
            <button
              class={s.viewMode === tab.mode ? "active" : undefined}
              onClick={() => scan.setViewMode(tab.mode)}
            >
              {tab.text}
            </button>
          )}
        </For>
      </div>
      <Show when={s.breadcrumbs.length > 0}>
        <nav class="breadcrumbs">
          <For each={s.breadcrumbs}>
            {(crumb, i) => (
              <span class="breadcrumb" onClick={() => scan.jumpToBreadcrumb(i())}>
                <Name text={crumb.name} />{" /"}
              </span>
            )}
          </For>
        </nav>
      </Show>
      {/* Not keyed on the root: the top row lives as long as there is a result, so it keeps its
          flag while the current node changes under it. A new scan clears the root first, which
          ends this row; the next result builds a fresh one, expanded. */}
      <Show when={s.root}>
        {(root) => (
          <div class="tree-view">
            <TreeRow scan={scan} node={scan.currentNode() ?? root()} depth={0} reference={root().size} />
          </div>
        )}
      </Show>
    </aside>
  );
}

function TreeRow(props: { scan: ScanStore; node: NodeInfo; depth: number; reference: number }) {
  // eslint-disable-next-line solid/reactivity -- a row's depth only sets how it starts
  const [expanded, setExpanded] = createSignal(props.depth === 0);
  const expandable = () => props.node.node_type === "Directory" && props.node.child_count > 0;

  createEffect(() => {
    if (expanded() && expandable()) void props.scan.loadChildren(props.node.path);
  });

  // Keyed by node: when the shown node changes every child row is new and starts collapsed,
  // while rows of an unchanged list keep theirs.
  const children = () =>
    expanded() ? props.scan.childrenOf(props.node).slice(0, TREE_CHILD_CAP) : [];

  return (
    <>
      <div class="tree-indent" style={{ "padding-left": `${String(props.depth * INDENT_PX)}px` }}>
        {/* The caret toggles and stops there; the rest of the row selects. */}
        <div class="tree-row" onClick={() => props.scan.selectNode(props.node)}>
          <span
            class="tree-caret"
            onClick={(e) => {
              e.stopPropagation();
              if (expandable()) setExpanded(!expanded());
            }}
          >
            {expandable() ? (expanded() ? "▾" : "▸") : " "}
          </span>
          <span class="icon" style={{ color: colorForType(props.node.node_type) }}>
            {props.node.node_type === "Directory" ? "📁" : "📄"}
          </span>
          <span class="name" title={displayName(props.node.path)}>
            <Name text={props.node.name} />
          </span>
          <span class="size">{formatSize(props.node.size)}</span>
          <span class="percentage">{formatPercent(props.node.size, props.reference)}</span>
          <span class="count">{`${String(props.node.item_count)} items`}</span>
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
