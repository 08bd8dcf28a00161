import { createEffect, onCleanup, Show } from "solid-js";
import { EmptyState } from "./frame/EmptyState";
import { ErrorBanner } from "./frame/ErrorBanner";
import { Header } from "./frame/Header";
import { ItemMenu } from "./frame/ItemMenu";
import { Progress } from "./frame/Progress";
import { Settings } from "./frame/Settings";
import { Splitter } from "./frame/Splitter";
import type { PageStores } from "./stores";
import { CleanupPanel } from "./views/CleanupPanel";
import { Report } from "./views/Report";
import { Sidebar, VIEW_PANEL_ID } from "./views/Sidebar";
import { Sunburst } from "./views/Sunburst";
import { Treemap } from "./views/Treemap";
import { Types } from "./views/Types";

// Keys typed into a text field are the field's.
function typing(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && !["checkbox", "radio", "button", "submit"].includes(target.type);
}

// The page frame: header, banner, progress, the sidebar beside the main area, and the panels.
// It holds no state of its own; every piece reads and writes the stores.
export function App(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const cleanup = props.stores.cleanup;
  let sidebarBox: HTMLElement | undefined;

  // Every view shows the current node's children, and asks for them whenever the current node
  // changes, whichever view is on screen; the cache turns the views' asks into one request, so
  // the frame asks once on their behalf.
  createEffect(() => {
    const node = scan.currentNode();
    if (node) void scan.loadChildren(node.path);
  });

  // The page's keys. Escape closes what lies on top first: the settings dialog, then the
  // clean-up panel; only with both closed does it return to the root. Backspace goes up a level
  // and Home to the root, unless a text field has the key.
  const onKey = (e: KeyboardEvent) => {
    if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === "Escape") {
      // A filled search box clears itself first.
      if (e.target instanceof HTMLInputElement && e.target.type === "search" && e.target.value !== "") return;
      if (scan.state.showSettings) scan.cancelSettings();
      else if (cleanup.state.showCleanup) cleanup.setShowCleanup(false);
      else scan.clearSelection();
      return;
    }
    if (scan.state.showSettings || typing(e.target)) return;
    if (e.key === "Backspace") {
      e.preventDefault();
      scan.goUp();
    } else if (e.key === "Home") {
      e.preventDefault();
      scan.clearSelection();
    }
  };
  window.addEventListener("keydown", onKey);
  onCleanup(() => window.removeEventListener("keydown", onKey));

  const tabOf = () => `tab-${scan.state.viewMode}`;

  return (
    <div class="app">
      <Header stores={props.stores} />
      <ErrorBanner stores={props.stores} />
      <Progress stores={props.stores} />
      <div
        class="main-content"
        style={{
          "--sidebar-width": scan.state.sidebarWidth === null ? undefined : `${String(scan.state.sidebarWidth)}px`,
        }}
      >
        <Sidebar stores={props.stores} ref={(el) => (sidebarBox = el)} />
        <Splitter stores={props.stores} sidebar={() => sidebarBox} />
        <main class="visualization" id={VIEW_PANEL_ID} role="tabpanel" aria-labelledby={tabOf()}>
          <EmptyState stores={props.stores} />
          <Show when={scan.state.viewMode === "treemap" && scan.currentNode()}>
            <Treemap stores={props.stores} />
          </Show>
          <Show when={scan.state.viewMode === "sunburst" && scan.currentNode()}>
            <Sunburst stores={props.stores} />
          </Show>
          <Show when={scan.state.viewMode === "types" && scan.currentNode()}>
            <Types stores={props.stores} />
          </Show>
          <Show when={scan.state.viewMode === "tree" && scan.state.root}>
            <Report stores={props.stores} />
          </Show>
        </main>
      </div>
      <Show when={cleanup.state.showCleanup}>
        <CleanupPanel stores={props.stores} />
      </Show>
      <Settings stores={props.stores} />
      <ItemMenu stores={props.stores} />
    </div>
  );
}
