import { createEffect, onCleanup, Show } from "solid-js";
import { Details } from "./frame/Details";
import { EmptyState } from "./frame/EmptyState";
import { ErrorBanner } from "./frame/ErrorBanner";
import { Header } from "./frame/Header";
import { Progress } from "./frame/Progress";
import { Settings } from "./frame/Settings";
import type { PageStores } from "./stores";
import { CleanupPanel } from "./views/CleanupPanel";
import { Report } from "./views/Report";
import { Sidebar } from "./views/Sidebar";
import { Sunburst } from "./views/Sunburst";
import { Treemap } from "./views/Treemap";

// The page frame: header, banner, progress, the sidebar beside the main area, and the floating
// panels. It holds no state of its own; every piece reads and writes the stores.
export function App(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;

  // Every view shows the current node's children, and asks for them whenever the current node
  // changes, whichever view is on screen; the cache turns the views' asks into one request, so
  // the frame asks once on their behalf.
  createEffect(() => {
    const node = scan.currentNode();
    if (node) void scan.loadChildren(node.path);
  });

  // Escape returns every view to the root, whatever has focus.
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") scan.clearSelection();
  };
  window.addEventListener("keydown", onKey);
  onCleanup(() => window.removeEventListener("keydown", onKey));

  return (
    <div class="app">
      <Header stores={props.stores} />
      <ErrorBanner stores={props.stores} />
      <Progress stores={props.stores} />
      <div class="main-content">
        <Sidebar stores={props.stores} />
        <div class="visualization">
          <EmptyState stores={props.stores} />
          <Show when={scan.state.viewMode === "treemap" && scan.currentNode()}>
            <Treemap stores={props.stores} />
          </Show>
          <Show when={scan.state.viewMode === "sunburst" && scan.currentNode()}>
            <Sunburst stores={props.stores} />
          </Show>
          <Show when={scan.state.viewMode === "tree" && scan.state.root}>
            <Report stores={props.stores} />
          </Show>
        </div>
      </div>
      <Show when={props.stores.cleanup.state.showCleanup}>
        <CleanupPanel stores={props.stores} />
      </Show>
      <Details stores={props.stores} />
      <Settings stores={props.stores} />
    </div>
  );
}
