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
