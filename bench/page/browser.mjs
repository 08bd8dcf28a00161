// What the page benchmarks share: headless Chromium with a fresh profile, the page opened at the
// server's address, and the median of a set of runs.
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

// How many shapes a view has drawn, as an expression evaluated in the page: the treemap paints
// its rectangles on a canvas and states their count on its element once painted; the other views
// count their elements.
export const DRAWN = {
  Treemap: `Number(document.querySelector(".treemap")?.dataset.drawn ?? 0)`,
  Sunburst: `document.querySelectorAll("svg.sunburst path").length`,
  Report: `document.querySelectorAll(".report-row").length`,
};

// Resolves with the count (one of DRAWN) once it is exactly `exactly` or, without that, at least
// `atLeast`, checking each frame. The count is compiled once, inside this evaluation: the page's
// policy forbids compiling script from text later (as Playwright's polling waits would).
export async function waitDrawn(page, drawn, { atLeast = 1, exactly, timeout = 120_000 } = {}) {
  return page.evaluate(
    ({ drawn, atLeast, exactly, timeout }) =>
      new Promise((resolve, reject) => {
        const count = new Function(`return ${drawn}`);
        const start = performance.now();
        const tick = () => {
          const n = count();
          if (exactly !== undefined ? n === exactly : n >= atLeast) return resolve(n);
          if (performance.now() - start > timeout) return reject(new Error(`${drawn} is ${n}`));
          requestAnimationFrame(tick);
        };
        tick();
      }),
    { drawn, atLeast, exactly, timeout },
  );
}

// Scans `folder` through the header and resolves once the page shows its result. The page shows
// whatever the host held before (a result of the same folder, or of one inside it, from an
// earlier run against the same server) until the new one arrives, so the scan button must be
// back and the details must name exactly this folder.
export async function scanFolder(page, folder, timeout) {
  await page.getByPlaceholder("Path to scan...").fill(folder);
  await page.locator(".controls button").first().click();
  await page.locator(".controls button", { hasText: /^Start Scan$/ }).waitFor({ timeout });
  const exact = new RegExp(`^Path: ${folder.replace(/[\\^$.*+?()[\]{}|]/g, "\\$&")}$`);
  await page.locator(".details-panel p", { hasText: exact }).first().waitFor({ timeout });
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Opens the page at `address` in a 1280 × 800 headless Chromium, running `init` (if given) in the
// page before its own script, and `prepare` (if given) with the page before it is opened;
// `problems` collects the page's uncaught errors. `close` ends the browser and removes its profile.
export async function openBenchPage(address, timeoutMs, init, prepare) {
  const profile = mkdtempSync(join(tmpdir(), "dorvane-bench-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run"],
  });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  try {
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(e.message));
    if (init) await page.addInitScript(init);
    if (prepare) await prepare(page);
    await page.goto(address);
    await page.locator(".header h1").waitFor({ timeout: timeoutMs });
    const version = context.browser()?.version() ?? "(version unknown)";
    return { page, problems, version, close };
  } catch (e) {
    await close();
    throw e;
  }
}
