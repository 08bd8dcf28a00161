import { createSignal, createUniqueId, For, onCleanup, Show } from "solid-js";

// Moves the focus among a menu's items for the arrow keys, Home and End (wrapping at either
// end); false for any other key.
export function moveInMenu(key: string, items: readonly HTMLElement[]): boolean {
  if (items.length === 0) return ["ArrowDown", "ArrowUp", "Home", "End"].includes(key);
  const at = items.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (key === "ArrowDown") next = (at + 1) % items.length;
  else if (key === "ArrowUp") next = at <= 0 ? items.length - 1 : at - 1;
  else if (key === "Home") next = 0;
  else if (key === "End") next = items.length - 1;
  else return false;
  items[next].focus();
  return true;
}

export interface MenuEntry {
  label: string;
  // Read while the menu is open, so a getter follows the state it depends on.
  readonly disabled?: boolean;
  run: () => void;
}

// A menu's items: each closes the menu (which puts the focus back) before it runs, so what it
// opens (a prompt, a dialog) starts from a settled page.
export function MenuItems(props: { entries: readonly MenuEntry[]; close: () => void }) {
  return (
    <For each={props.entries}>
      {(entry) => (
        <button
          role="menuitem"
          tabindex="-1"
          disabled={entry.disabled}
          onClick={() => {
            props.close();
            entry.run();
          }}
        >
          {entry.label}
        </button>
      )}
    </For>
  );
}

// A button that opens a short menu of actions below itself. Enter, Space or Down open it on the
// first item and Up on the last; in it the arrows, Home and End move, Escape closes it and gives
// the focus back to the button, Tab or a click elsewhere close it. Keys it uses do not reach the
// page's own (Escape there would leave the folder shown).
export function MenuButton(props: { text: string; title?: string; entries: readonly MenuEntry[] }) {
  const [open, setOpen] = createSignal(false);
  const id = createUniqueId();
  let box!: HTMLDivElement;
  let button!: HTMLButtonElement;
  let menu: HTMLDivElement | undefined;

  const items = () => (menu ? [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)')] : []);
  const show = (at: "first" | "last") => {
    setOpen(true);
    const list = items();
    (at === "first" ? list[0] : list[list.length - 1])?.focus();
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.focus();
  };

  const onPointerDown = (e: PointerEvent) => {
    if (open() && !(e.target instanceof Node && box.contains(e.target))) close(false);
  };
  document.addEventListener("pointerdown", onPointerDown);
  onCleanup(() => document.removeEventListener("pointerdown", onPointerDown));

  const onKeyDown = (e: KeyboardEvent) => {
    if (!open()) {
      if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
      show(e.key === "ArrowDown" ? "first" : "last");
    } else if (e.key === "Escape") {
      close(true);
    } else if (e.key === "Tab") {
      // Tab goes on to the next stop as usual, from the button's place.
      close(true);
      return;
    } else if (!moveInMenu(e.key, items())) {
      return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  return (
    <div class="menu-button" ref={box} onKeyDown={onKeyDown}>
      <button
        ref={button}
        aria-haspopup="menu"
        aria-expanded={open()}
        aria-controls={open() ? id : undefined}
        title={props.title}
        onClick={() => (open() ? close(false) : show("first"))}
      >
        {props.text}
        <span class="menu-button-mark" aria-hidden="true">
          {" ▾"}
        </span>
      </button>
      <Show when={open()}>
        <div ref={menu} id={id} class="menu-popup" role="menu" aria-label={props.text}>
          <MenuItems entries={props.entries} close={() => close(true)} />
        </div>
      </Show>
    </div>
  );
}
