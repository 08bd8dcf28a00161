import { createSignal } from "solid-js";
import type { PageStores } from "../stores";

export const SIDEBAR_MIN = 220;
// The views keep at least this much of the window.
const VIEW_MIN = 320;
const KEY_STEP = 16;

// The largest sidebar the window leaves room for.
function widest(): number {
  return Math.max(SIDEBAR_MIN, window.innerWidth - VIEW_MIN);
}

export function clampWidth(width: number, max = widest()): number {
  return Math.round(Math.min(Math.max(width, SIDEBAR_MIN), max));
}

// The handle between the sidebar and the views: drag it, or focus it and use the arrow keys; a
// double click returns to the default width. The width is stored (and so remembered) when a drag
// ends, not on every move.
export function Splitter(props: { stores: PageStores; sidebar: () => HTMLElement | undefined }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  const [dragging, setDragging] = createSignal(false);
  const width = () => props.sidebar()?.getBoundingClientRect().width ?? SIDEBAR_MIN;

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    const handle = e.currentTarget as HTMLElement;
    const startX = e.clientX;
    const startWidth = width();
    let last = startWidth;
    handle.setPointerCapture(e.pointerId);
    setDragging(true);
    const move = (ev: PointerEvent) => {
      last = clampWidth(startWidth + ev.clientX - startX);
      props.sidebar()?.style.setProperty("width", `${String(last)}px`);
    };
    const up = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", up);
      handle.removeEventListener("pointercancel", up);
      props.sidebar()?.style.removeProperty("width");
      setDragging(false);
      scan.setSidebarWidth(last);
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", up);
    handle.addEventListener("pointercancel", up);
    e.preventDefault();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const step = e.key === "ArrowRight" ? KEY_STEP : e.key === "ArrowLeft" ? -KEY_STEP : 0;
    if (step === 0) return;
    e.preventDefault();
    scan.setSidebarWidth(clampWidth((scan.state.sidebarWidth ?? width()) + step));
  };

  return (
    <div
      class="splitter"
      classList={{ dragging: dragging() }}
      role="separator"
      aria-orientation="vertical"
      aria-label="Sidebar width"
      aria-valuemin={SIDEBAR_MIN}
      aria-valuemax={widest()}
      aria-valuenow={Math.round(scan.state.sidebarWidth ?? width())}
      tabindex="0"
      title="Drag to resize the sidebar; double-click for the default width"
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
      onDblClick={() => scan.setSidebarWidth(null)}
    />
  );
}
