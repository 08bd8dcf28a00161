import { afterEach, beforeEach, vi } from "vitest";
import type { JSX } from "solid-js";
import { render } from "solid-js/web";
import { createPageStores, type PageStores } from "../stores";
import { fakeHost } from "./fakeHost";

// Per-test DOM for component tests: registers the hooks that give every test a fresh container
// (and, when asked, fake timers and a silenced console.error for tests that provoke logged
// failures), and mounts a view over page stores on a fake host.
export function componentHarness(options: { fakeTimers?: boolean; quietErrors?: boolean } = {}) {
  let container!: HTMLDivElement;
  let dispose: (() => void) | undefined;

  beforeEach(() => {
    // Stores remember settings in the page's storage; every test starts from nothing.
    localStorage.clear();
    if (options.fakeTimers) vi.useFakeTimers();
    if (options.quietErrors) vi.spyOn(console, "error").mockImplementation(() => {});
    container = document.createElement("div");
    document.body.append(container);
  });
  afterEach(() => {
    dispose?.();
    dispose = undefined;
    container.remove();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  return {
    $: <T extends Element = HTMLElement>(sel: string) => container.querySelector<T>(sel),
    $$: <T extends Element = HTMLElement>(sel: string) => [...container.querySelectorAll<T>(sel)],
    // Mounting again ends the view mounted before. (An arrow, so tests can take it out of the
    // harness.)
    mount: (view: (stores: PageStores) => JSX.Element) => {
      dispose?.();
      container.replaceChildren();
      const host = fakeHost();
      const stores = createPageStores(host.call);
      dispose = render(() => view(stores), container);
      return { host, stores, s: stores.scan.state };
    },
  };
}

// jsdom lays nothing out: every box is 0 by 0 and scrolling does nothing. For views that draw
// only what is in sight, this gives elements matching `selector` a height and makes scrolling of
// any element real (scrollTop keeps its value, scrollTo moves it, both fire "scroll"). Call at
// the top of a test file; it lasts for that file.
export function fakeLayout(selector: string, height: number): void {
  const offsets = new WeakMap<Element, number>();
  const proto = HTMLElement.prototype;
  const scrollTo = (el: HTMLElement, top: number) => {
    offsets.set(el, Math.max(0, top));
    el.dispatchEvent(new Event("scroll"));
  };
  Object.defineProperty(proto, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.matches(selector) ? height : 0;
    },
  });
  Object.defineProperty(proto, "scrollTop", {
    configurable: true,
    get(this: HTMLElement) {
      return offsets.get(this) ?? 0;
    },
    set(this: HTMLElement, top: number) {
      scrollTo(this, top);
    },
  });
  Object.defineProperty(proto, "scrollTo", {
    configurable: true,
    value(this: HTMLElement, opts: ScrollToOptions | number, y?: number) {
      scrollTo(this, typeof opts === "number" ? (y ?? 0) : (opts.top ?? 0));
    },
  });
}
