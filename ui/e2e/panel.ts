// What the clean-up tests read: the panel's rows and bars, the report's rows, the files on disk
// and the test's own trash.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect } from "vitest";

// Every file (size and modification time) and folder below `root`, links followed.
export function listing(root: string): Record<string, string> {
  const out: Record<string, string> = {};
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const st = statSync(path);
      if (st.isDirectory()) {
        out[path] = "folder";
        walk(path);
      } else {
        out[path] = `${String(st.size)} bytes, modified ${String(st.mtimeMs)}`;
      }
    }
  };
  walk(root);
  return out;
}

export function without(list: Record<string, string>, paths: readonly string[]): Record<string, string> {
  return Object.fromEntries(Object.entries(list).filter(([p]) => !paths.includes(p)));
}

// Every item in the freedesktop trash below `trashHome`, by its .trashinfo name.
export function trashEntries(trashHome: string): string[] {
  const info = join(trashHome, "Trash", "info");
  return existsSync(info) ? readdirSync(info) : [];
}

// The name under Trash/files of the item whose .trashinfo records `path`, or null.
function trashedAs(trashHome: string, path: string): string | null {
  for (const file of trashEntries(trashHome)) {
    if (!file.endsWith(".trashinfo")) continue;
    const lines = readFileSync(join(trashHome, "Trash", "info", file), "utf8").split(/\r?\n/);
    const recorded = lines.find((l) => l.startsWith("Path="))?.slice("Path=".length);
    if (lines[0] === "[Trash Info]" && recorded !== undefined && decodeURIComponent(recorded) === path)
      return file.slice(0, -".trashinfo".length);
  }
  return null;
}

// `path` (as this machine names it) is gone from its place and in the trash, with `content`.
export function expectInTrash(trashHome: string, path: string, content: Buffer) {
  const name = trashedAs(trashHome, path);
  expect(name, `no .trashinfo records ${path}`).not.toBeNull();
  expect(readFileSync(join(trashHome, "Trash", "files", name!)).equals(content)).toBe(true);
  expect(existsSync(path)).toBe(false);
}

// Each shown row of the clean-up panel as [category, path, size, description].
export const rows = (page: Page) =>
  page
    .locator(".cleanup-item")
    .evaluateAll((items) =>
      items.map((r) =>
        [".category", ".path", ".size", ".description"].map((c) => r.querySelector(c)?.textContent ?? null),
      ),
    );
export const barTexts = (page: Page) =>
  page.locator(".cleanup-mode-bar").evaluateAll((bars) => bars.map((b) => b.firstChild?.textContent ?? null));
// A path as a CSS string: Windows paths hold backslashes, which CSS reads as escapes.
const cssString = (text: string) => `"${text.replace(/["\\]/g, "\\$&")}"`;
export const rowOf = (page: Page, path: string) =>
  page.locator(".cleanup-item").filter({ has: page.locator(`.path[title=${cssString(path)}]`) });
export const reportRow = (page: Page, path: string) =>
  page.locator(".report-row").filter({ has: page.locator(`.name[title=${cssString(path)}]`) });
export const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
export const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 20_000 });
