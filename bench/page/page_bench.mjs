// Drives the page in headless Chromium: scans each fixture folder through the header, then
// times each view from the click on its tab to the frame that shows it.
//
// usage: node page_bench.mjs ADDRESS FOLDER_20K FOLDER_100K
//
// One measurement: performance.now() just before the tab's click (the click sets the view mode
// synchronously, so the view is built inside it), then two nested requestAnimationFrame
// callbacks: the second runs once the frame holding the new view has been produced. Between
// runs another tab is shown, so every run builds the view from scratch.
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

const [address, folder20k, folder100k] = process.argv.slice(2);
if (!address || !folder20k || !folder100k) {
  console.error("usage: node page_bench.mjs ADDRESS FOLDER_20K FOLDER_100K");
  process.exit(2);
}
const RUNS = Number(process.env.RUNS ?? 5);
const TARGET_MS = Number(process.env.TARGET_MS ?? 300);
const TIMEOUT_MS = 120_000;

// What each view must show once drawn, so a run that timed an empty view is an error rather
// than a fast figure: a rectangle per child, or at least one segment or report row (the ring
// skips thin children and the report caps its rows).
const ALL_VIEWS = [
  { tab: "Treemap", drawn: "svg.treemap rect", exact: true },
  { tab: "Sunburst", drawn: "svg.sunburst path", exact: false },
  { tab: "Report", drawn: ".report-row", exact: false },
];
// ONLY=Treemap,Sunburst times just those views (for working on one of them).
const only = process.env.ONLY ? process.env.ONLY.split(",") : null;
const VIEWS = ALL_VIEWS.filter((v) => !only || only.includes(v.tab));
// The figures held to the target; the rest are printed for information.
const REQUIRED = new Set(["Treemap 20000", "Sunburst 20000", "Report 100000"]);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Clicks the tab named `text` and resolves with the milliseconds until the frame after it, and
// those spent inside the click itself (the page's script: store update, layout, building the
// elements), the rest being the browser's style, layout and paint.
async function timeTab(page, text) {
  return page.evaluate(
    (tabText) =>
      new Promise((resolve, reject) => {
        const tab = [...document.querySelectorAll(".view-tabs button")].find((b) => b.textContent === tabText);
        if (!tab) {
          reject(new Error(`no "${tabText}" tab in .view-tabs`));
          return;
        }
        const start = performance.now();
        tab.click();
        const script = performance.now() - start;
        requestAnimationFrame(() => requestAnimationFrame(() => resolve({ frame: performance.now() - start, script })));
      }),
    text,
  );
}

async function scan(page, folder) {
  await page.getByPlaceholder("Path to scan...").fill(folder);
  await page.locator(".controls button").first().click();
  await page
    .locator(".details-panel p", { hasText: `Path: ${folder}` })
    .first()
    .waitFor({ timeout: TIMEOUT_MS });
}

// The report of a large folder once drawn: scrolling it through (a screenful per frame for 120
// frames, then a jump to the end) while a long-task observer runs, and sorting it by name and
// back by size, each timed from the header's click to the frame after it.
async function measureReport(page) {
  await timeTab(page, "Report");
  await page.locator(".report-row").first().waitFor({ timeout: TIMEOUT_MS });
  const scroll = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const longTasks = [];
        const observer = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) longTasks.push(e.duration);
        });
        observer.observe({ type: "longtask" });
        const view = document.querySelector(".table-view");
        let frames = 0;
        let last = performance.now();
        let worstFrame = 0;
        const step = () => {
          const now = performance.now();
          worstFrame = Math.max(worstFrame, now - last);
          last = now;
          if (frames < 120) view.scrollTop += view.clientHeight;
          else if (frames === 120) view.scrollTop = view.scrollHeight;
          if (++frames <= 130) {
            requestAnimationFrame(step);
            return;
          }
          // Long tasks are reported a little after they end.
          setTimeout(() => {
            observer.disconnect();
            const lastRow = [...document.querySelectorAll(".report-row")].at(-1)?.getAttribute("aria-rowindex");
            resolve({ longTasks, worstFrame, lastRow });
          }, 200);
        };
        requestAnimationFrame(step);
      }),
  );
  const sorts = { name: [], size: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const key of ["name", "size"]) {
      const ms = await page.evaluate(
        (text) =>
          new Promise((resolve) => {
            const button = [...document.querySelectorAll(".sort-button")].find((b) => b.textContent.startsWith(text));
            const start = performance.now();
            button.click();
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
          }),
        key === "name" ? "Name" : "Size",
      );
      sorts[key].push(ms);
    }
  }
  return { scroll, sorts };
}

async function measureFolder(page, folder, count) {
  await scan(page, folder);
  const rows = [];
  for (const view of VIEWS) {
    const other = view.tab === "Sunburst" ? "Report" : "Sunburst";
    // Shown once untimed and waited on until it has drawn the folder's children, so the timed
    // runs start with them in the page's cache.
    await timeTab(page, view.tab);
    await page.waitForFunction(
      ({ selector, count, exact }) => {
        const n = document.querySelectorAll(selector).length;
        return exact ? n === count : n > 0;
      },
      { selector: view.drawn, count, exact: view.exact },
      { timeout: TIMEOUT_MS, polling: 100 },
    );
    const times = [];
    const scripts = [];
    for (let i = 0; i < RUNS; i++) {
      await timeTab(page, other);
      const { frame, script } = await timeTab(page, view.tab);
      times.push(frame);
      scripts.push(script);
      const drawn = await page.locator(view.drawn).count();
      if (view.exact ? drawn !== count : drawn === 0) {
        throw new Error(`${view.tab} drew ${drawn} elements for ${count} children`);
      }
    }
    rows.push({ view: view.tab, children: count, times, median: median(times), script: median(scripts) });
  }
  return rows;
}

async function main() {
  const profile = mkdtempSync(join(tmpdir(), "dorvane-bench-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run"],
  });
  try {
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(e.message));
    await page.goto(address);
    await page.locator(".header h1").waitFor({ timeout: TIMEOUT_MS });
    console.log(`Chromium ${context.browser()?.version() ?? "(version unknown)"}, ${RUNS} runs per figure`);

    const rows = [
      ...(await measureFolder(page, folder20k, 20_000)),
      ...(await measureFolder(page, folder100k, 100_000)),
    ];
    const report = only && !only.includes("Report") ? null : await measureReport(page);
    if (problems.length > 0) throw new Error(`the page failed: ${problems.join("; ")}`);

    console.log(
      `\n${"view".padEnd(10)}${"children".padStart(10)}${"median ms".padStart(12)}${"script ms".padStart(12)}  ` +
        `${"runs ms".padEnd(36)} verdict`,
    );
    for (const row of rows) {
      const key = `${row.view} ${row.children}`;
      const verdict = REQUIRED.has(key) ? (row.median <= TARGET_MS ? "PASS" : "FAIL") : "(info)";
      console.log(
        `${row.view.padEnd(10)}${String(row.children).padStart(10)}${row.median.toFixed(1).padStart(12)}` +
          `${row.script.toFixed(1).padStart(12)}  ${row.times.map((t) => t.toFixed(0)).join(" ").padEnd(36)} ${verdict}`,
      );
    }
    console.log(`\ntarget: median ≤ ${TARGET_MS} ms from the tab's click to the frame; script ms: median time`);
    console.log(`inside the click (${basename(folder20k)}, ${basename(folder100k)})`);
    if (report) {
      const { scroll, sorts } = report;
      const worstTask = Math.max(0, ...scroll.longTasks);
      console.log(`\nreport of 100000 entries, scrolled a screenful per frame for 120 frames, then to the end:`);
      console.log(
        `  long tasks: ${scroll.longTasks.length}, longest ${worstTask.toFixed(1)} ms (target: none over 50 ms) ` +
          `${worstTask <= 50 ? "PASS" : "FAIL"}; slowest frame ${scroll.worstFrame.toFixed(1)} ms; ` +
          `last row drawn: ${scroll.lastRow}`,
      );
      for (const [key, times] of Object.entries(sorts)) {
        const m = median(times);
        console.log(
          `  sort by ${key.padEnd(5)} median ${m.toFixed(1)} ms, runs ${times.map((t) => t.toFixed(0)).join(" ")} ` +
            `(target ≤ 200 ms) ${m <= 200 ? "PASS" : "FAIL"}`,
        );
      }
    }
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`page: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
