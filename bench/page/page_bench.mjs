// Drives the page in headless Chromium: scans each fixture folder through the header, then
// times each view from the click on its tab to the frame that shows it.
//
// usage: node page_bench.mjs ADDRESS FOLDER_20K FOLDER_100K
//
// One measurement: performance.now() just before the tab's click (the click sets the view mode
// synchronously, so the view is built inside it), then two nested requestAnimationFrame
// callbacks: the second runs once the frame holding the new view has been produced. Between
// runs another tab is shown, so every run builds the view from scratch.
import { basename } from "node:path";

import { median, openBenchPage } from "./browser.mjs";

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

// Clicks the tab named `text` and resolves with the milliseconds until the frame after the one
// in which the view shows what it must (`drawn`: at least `least` elements matching it; the charts
// draw once their area is measured, which can be a frame after the click), and those spent
// inside the click itself (the page's script: store update, layout, building the elements).
async function timeTab(page, text, drawn = null, least = 0) {
  return page.evaluate(
    ({ tabText, drawn, least }) =>
      new Promise((resolve, reject) => {
        const tab = [...document.querySelectorAll(".view-tabs button")].find((b) => b.textContent === tabText);
        if (!tab) {
          reject(new Error(`no "${tabText}" tab in .view-tabs`));
          return;
        }
        const start = performance.now();
        tab.click();
        const script = performance.now() - start;
        const shown = () => !drawn || document.querySelectorAll(drawn).length >= least;
        const tick = () => {
          if (!shown()) {
            if (performance.now() - start > 120_000) reject(new Error(`${tabText} never drew ${drawn}`));
            else requestAnimationFrame(tick);
            return;
          }
          requestAnimationFrame(() => resolve({ frame: performance.now() - start, script }));
        };
        requestAnimationFrame(tick);
      }),
    { tabText: text, drawn, least },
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
      const { frame, script } = await timeTab(page, view.tab, view.drawn, view.exact ? count : 1);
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
  const { page, problems, version, close } = await openBenchPage(address, TIMEOUT_MS);
  try {
    console.log(`Chromium ${version}, ${RUNS} runs per figure`);

    const rows = [
      ...(await measureFolder(page, folder20k, 20_000)),
      ...(await measureFolder(page, folder100k, 100_000)),
    ];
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
  } finally {
    await close();
  }
}

main().catch((e) => {
  console.error(`page: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
