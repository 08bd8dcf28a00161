import { createEffect, onCleanup, Show } from "solid-js";
import { displayName } from "../lib/displayName";
import type { PageStores } from "../stores";
import type { MenuTarget } from "../stores/itemActions";
import { MenuItems, moveInMenu } from "./MenuButton";

// Rows that carry an entry for the menu name it in these attributes (the folder tree's and the
// report's rows); any element may, so a new view joins by setting them.
export const ITEM_PATH_ATTR = "data-item-path";
export const ITEM_FOLDER_ATTR = "data-item-folder";

export function itemAttrs(path: string, folder: boolean): Record<string, string> {
  return { [ITEM_PATH_ATTR]: path, [ITEM_FOLDER_ATTR]: folder ? "true" : "false" };
}

// The entry an event speaks of: the row it happened in, or, for a grid that keeps its own
// focus, the row it marks active.
function rowOf(target: EventTarget | null): HTMLElement | null {
  if (!(target instanceof Element)) return null;
  const active = target.getAttribute("aria-activedescendant");
  const marked = active ? document.getElementById(active) : null;
  return (marked ?? target).closest<HTMLElement>(`[${ITEM_PATH_ATTR}]`);
}

function targetOf(row: HTMLElement, x: number, y: number): MenuTarget {
  return {
    path: row.getAttribute(ITEM_PATH_ATTR) ?? "",
    folder: row.getAttribute(ITEM_FOLDER_ATTR) === "true",
    x,
    y,
  };
}

// The actions on one entry, opened by a right click on its row, by the context-menu key or
// Shift+F10 on a focused row, or by the details' actions button. It takes the focus while open
// and gives it back to where it came from; Escape, Tab, a click elsewhere or an action close it.
export function ItemMenu(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const items = props.stores.items;
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  let menu: HTMLDivElement | undefined;
  let returnFocus: HTMLElement | null = null;

  const open = (row: HTMLElement, x: number, y: number) => {
    returnFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    items.openMenu(targetOf(row, x, y));
  };

  const onContextMenu = (e: MouseEvent) => {
    const row = rowOf(e.target);
    if (!row) return;
    e.preventDefault();
    open(row, e.clientX, e.clientY);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "ContextMenu" && !(e.shiftKey && e.key === "F10")) return;
    const row = rowOf(e.target);
    if (!row) return;
    e.preventDefault();
    const box = row.getBoundingClientRect();
    open(row, box.left + 24, box.bottom);
  };
  // A button that carries an entry and says it has a menu opens it below itself.
  const onClick = (e: MouseEvent) => {
    const button = e.target instanceof Element ? e.target.closest<HTMLElement>(`[aria-haspopup="menu"][${ITEM_PATH_ATTR}]`) : null;
    if (!button) return;
    const box = button.getBoundingClientRect();
    button.focus();
    open(button, box.left, box.bottom);
  };
  const onPointerDown = (e: PointerEvent) => {
    if (items.state.menu && menu && !(e.target instanceof Node && menu.contains(e.target))) close(false);
  };
  document.addEventListener("contextmenu", onContextMenu);
  document.addEventListener("keydown", onKey);
  document.addEventListener("pointerdown", onPointerDown);
  document.addEventListener("click", onClick);
  onCleanup(() => {
    document.removeEventListener("click", onClick);
    document.removeEventListener("contextmenu", onContextMenu);
    document.removeEventListener("keydown", onKey);
    document.removeEventListener("pointerdown", onPointerDown);
  });

  function close(refocus = true): void {
    items.closeMenu();
    if (refocus && returnFocus?.isConnected) returnFocus.focus();
    returnFocus = null;
  }

  const entries = (target: MenuTarget) => [
    { label: "Open in file manager", run: () => void items.openInFileManager(target.path), disabled: false },
    { label: "Copy path", run: () => void items.copyPath(target.path), disabled: false },
    ...(target.folder
      ? [{ label: "Rescan this folder", run: () => void items.rescanFolder(target.path), disabled: scan.state.isScanning }]
      : []),
  ];

  const buttons = () => (menu ? [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)')] : []);
  createEffect(() => {
    if (items.state.menu) queueMicrotask(() => buttons()[0]?.focus());
  });

  const onMenuKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" || e.key === "Tab") close();
    else if (!moveInMenu(e.key, buttons())) return;
    e.preventDefault();
    e.stopPropagation();
  };

  // Kept inside the window whatever the click's place.
  const place = (t: MenuTarget) => ({
    left: `${String(Math.max(0, Math.min(t.x, window.innerWidth - 240)))}px`,
    top: `${String(Math.max(0, Math.min(t.y, window.innerHeight - 120)))}px`,
  });

  return (
    <>
      <Show when={items.state.menu}>
        {(target) => (
          <div
            ref={menu}
            class="item-menu"
            role="menu"
            aria-label={`Actions for ${displayName(target().path)}`}
            style={place(target())}
            onKeyDown={onMenuKey}
          >
            <MenuItems entries={entries(target())} close={close} />
          </div>
        )}
      </Show>
      <div class="item-notice" role="status" aria-live="polite">
        {items.state.notice ?? ""}
      </div>
    </>
  );
}
