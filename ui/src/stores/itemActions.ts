import { createStore } from "solid-js/store";
import { errorText, type CommandClient } from "../api/types";
import type { ScanStore } from "./scan";

// One entry the actions menu is open for, and where it opened (page coordinates).
export interface MenuTarget {
  path: string;
  folder: boolean;
  x: number;
  y: number;
}

export interface ItemActionsState {
  menu: MenuTarget | null;
  // A short confirmation of the last action ("Path copied"), cleared after a moment.
  notice: string | null;
}

export const NOTICE_MS = 2500;

// Puts `text` on the clipboard: the asynchronous clipboard where the page may use it, else a
// selected hidden text field and the copy command. Answers whether either took it.
export async function copyText(text: string, doc: Document = document): Promise<boolean> {
  try {
    if (typeof navigator !== "undefined" && navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // refused (no permission, page not focused): the fallback may still work
  }
  const field = doc.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.opacity = "0";
  doc.body.appendChild(field);
  try {
    field.select();
    return doc.execCommand("copy");
  } catch {
    return false;
  } finally {
    field.remove();
  }
}

// The actions on one entry of the tree on screen: show it in the file manager, copy its path,
// scan a folder again. Errors of the host go to the page's banner; the rest says what it did
// in a short notice.
export function createItemActions(call: CommandClient, scan: ScanStore, copy: (text: string) => Promise<boolean> = copyText) {
  const [state, setState] = createStore<ItemActionsState>({ menu: null, notice: null });
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;

  function notify(text: string): void {
    clearTimeout(noticeTimer);
    setState("notice", text);
    noticeTimer = setTimeout(() => setState("notice", null), NOTICE_MS);
  }

  async function openInFileManager(path: string): Promise<void> {
    try {
      await call("open_in_file_manager", { path });
      notify("Opened in the file manager");
    } catch (e) {
      scan.setError(errorText(e));
    }
  }

  async function copyPath(path: string): Promise<void> {
    notify((await copy(path)) ? "Path copied" : "The path could not be copied");
  }

  return {
    state,
    openMenu: (target: MenuTarget) => setState("menu", target),
    closeMenu: () => setState("menu", null),
    openInFileManager,
    copyPath,
    rescanFolder: (path: string) => scan.rescanFolder(path),
  };
}

export type ItemActions = ReturnType<typeof createItemActions>;
