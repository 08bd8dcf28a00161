// Drives the page in headless Chromium: scans each fixture folder through the header, then
// times each view from the click on its tab to the frame that shows it; then scrolls and sorts
// the report of 100,000 entries; then opens the clean-up panel on 100,000 candidates and times
// that and a tick.
//
// usage: node page_bench.mjs ADDRESS FOLDER_20K FOLDER_100K FOLDER_CLEANUP
//
// One measurement: performance.now() just before the tab's click (the click sets the view mode
// synchronously, so the view is built inside it), then two nested requestAnimationFrame
// callbacks: the second runs once the frame holding the new view has been produced. Between
// runs another tab is shown, so every run builds the view from scratch.
import { basename } from "node:path";

import { DRAWN, median, openBenchPage, scanFolder, waitDrawn } from "./browser.mjs";

const [address, folder20k, folder100k, folderCleanup] = process.argv.slice(2);
if (!address || !folder20k || !folder100k || !folderCleanup) {
  console.error("usage: node page_bench.mjs ADDRESS FOLDER_20K FOLDER_100K FOLDER_CLEANUP");
  process.exit(2);
}
const RUNS = Number(process.env.RUNS ?? 5);
const TARGET_MS = Number(process.env.TARGET_MS ?? 300);
const TIMEOUT_MS = 120_000;

// What each view must show once drawn, so a run that timed an empty view is an error rather
// than a fast figure: a rectangle per child, or at least one segment or report row (the ring
// skips thin children and the report draws only the rows in sight).
const ALL_VIEWS = [
  { tab: "Treemap", drawn: DRAWN.Treemap, exact: true },
  { tab: "Sunburst", drawn: DRAWN.Sunburst, exact: false },
  { tab: "Report", drawn: DRAWN.Report, exact: false },
];
// ONLY=Treemap,Sunburst times just those views (for working on one of them); "Cleanup" names
// the clean-up panel.
const only = process.env.ONLY ? process.env.ONLY.split(",") : null;
const VIEWS = ALL_VIEWS.filter((v) => !only || only.includes(v.tab));
const PANEL = !only || only.includes("Cleanup");
// The clean-up panel's targets: the page's share of opening on 100,000 candidates (from the
// answer's text to the frame that shows the rows), and a tick (from the click to the updated
// total, which the page writes synchronously inside the click).
const PANEL_CANDIDATES = 100_000;
const OPEN_TARGET_MS = 1000;
const TICK_TARGET_MS = 16;
// The figures held to the target; the rest are printed for information.
const REQUIRED = new Set(["Treemap 20000", "Sunburst 20000", "Report 100000"]);

// Clicks the tab named `text` and resolves with the milliseconds until the frame after the one
// in which the view shows what it must (`drawn`: a count of shapes (DRAWN) at least `least`; the charts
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
        const count = drawn ? new Function(`return ${drawn}`) : () => 0;
        const shown = () => !drawn || count() >= least;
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
  await scanFolder(page, folder, TIMEOUT_MS);
  const rows = [];
  for (const view of VIEWS) {
    const other = view.tab === "Sunburst" ? "Report" : "Sunburst";
    // Shown once untimed and waited on until it has drawn the folder's children, so the timed
    // runs start with them in the page's cache.
    await timeTab(page, view.tab);
    await waitDrawn(page, view.drawn, { exactly: view.exact ? count : undefined, timeout: TIMEOUT_MS });
    const times = [];
    const scripts = [];
    for (let i = 0; i < RUNS; i++) {
      await timeTab(page, other);
      const { frame, script } = await timeTab(page, view.tab, view.drawn, view.exact ? count : 1);
      times.push(frame);
      scripts.push(script);
      const drawn = await page.evaluate((expr) => new Function(`return ${expr}`)(), view.drawn);
      if (view.exact ? drawn !== count : drawn === 0) {
        throw new Error(`${view.tab} drew ${drawn} elements for ${count} children`);
      }
    }
    rows.push({ view: view.tab, children: count, times, median: median(times), script: median(scripts) });
  }
  return rows;
}

// Presses "Detect Cleanup" with the panel closed and resolves with the milliseconds from the
// press to the moment the page holds the host's answer as text (`received`, recorded by the
// hook that `hookAnswerText` installs) and to the frame after the one that first holds
// candidate rows (`frame`). The page's share of opening the panel is frame − received: parsing
// the answer, building the rows, drawing them.
async function timeDetect(page) {
  return page.evaluate(
    (timeout) =>
      new Promise((resolve, reject) => {
        const button = [...document.querySelectorAll(".controls button")].find((b) => b.textContent === "Detect Cleanup");
        if (!button) {
          reject(new Error('no "Detect Cleanup" button in .controls'));
          return;
        }
        window.__dorvaneAnswerText = undefined;
        const start = performance.now();
        button.click();
        const check = () => {
          if (document.querySelector(".cleanup-panel .cleanup-item")) {
            requestAnimationFrame(() => {
              const frame = performance.now() - start;
              const received = window.__dorvaneAnswerText;
              if (received === undefined) reject(new Error("the detection's answer was not read as text"));
              else resolve({ frame, received: received - start });
            });
          } else if (performance.now() - start > timeout) {
            reject(new Error("the clean-up panel drew no rows"));
          } else {
            requestAnimationFrame(check);
          }
        };
        requestAnimationFrame(check);
      }),
    TIMEOUT_MS,
  );
}

// Records when the page has read the detection's answer as text (the command client reads
// every answer with Response.text before parsing it). Runs in the page before its own script.
function recordAnswerText() {
  const text = Response.prototype.text;
  Response.prototype.text = async function () {
    const body = await text.call(this);
    if (this.url.endsWith("/api/detect_cleanup_candidates")) window.__dorvaneAnswerText = performance.now();
    return body;
  };
}

// Ticks the n-th enabled check box in view and resolves with the milliseconds inside the click
// (store, totals, the rows' boxes) and until the frame after it; fails when the total did not
// change.
async function timeTick(page, n) {
  return page.evaluate(
    (n) =>
      new Promise((resolve, reject) => {
        const boxes = [...document.querySelectorAll(".cleanup-item input[type=checkbox]:not(:disabled)")];
        const summary = document.querySelector(".cleanup-summary");
        if (boxes.length === 0 || !summary) {
          reject(new Error("no check box or summary in the clean-up panel"));
          return;
        }
        const before = summary.textContent;
        const start = performance.now();
        boxes[n % boxes.length].click();
        const script = performance.now() - start;
        if (summary.textContent === before) {
          reject(new Error(`the total stayed "${before}" after a tick`));
          return;
        }
        requestAnimationFrame(() => requestAnimationFrame(() => resolve({ frame: performance.now() - start, script })));
      }),
    n,
  );
}

async function measurePanel(page, folder) {
  await page.getByPlaceholder("Path to scan...").fill(folder);
  const opens = [];
  for (let i = 0; i <= RUNS; i++) {
    const close = page.locator(".cleanup-panel .cleanup-close");
    if ((await close.count()) > 0) {
      await close.click();
      await page.locator(".cleanup-panel").waitFor({ state: "detached", timeout: TIMEOUT_MS });
    }
    const run = await timeDetect(page);
    // The first run warms the host's caches and the page's code; it is not counted.
    if (i > 0) opens.push(run);
  }
  const candidates = await page.evaluate(
    () => document.querySelector(".cleanup-mode-bar button.primary") !== null && document.querySelectorAll(".cleanup-item").length,
  );
  const drawn = typeof candidates === "number" ? candidates : 0;
  if (drawn === 0 || drawn > 500) throw new Error(`the panel drew ${drawn} rows for ${PANEL_CANDIDATES} candidates`);
  const ticks = [];
  for (let i = 0; i < RUNS; i++) ticks.push(await timeTick(page, i * 2 + 1));
  return {
    drawn,
    open: {
      frame: median(opens.map((o) => o.frame)),
      host: median(opens.map((o) => o.received)),
      page: median(opens.map((o) => o.frame - o.received)),
      runs: opens.map((o) => o.frame - o.received),
    },
    tick: { script: median(ticks.map((t) => t.script)), frame: median(ticks.map((t) => t.frame)), runs: ticks.map((t) => t.script) },
  };
}

async function main() {
  const { page, problems, version, close } = await openBenchPage(address, TIMEOUT_MS, recordAnswerText);
  try {
    console.log(`Chromium ${version}, ${RUNS} runs per figure`);

    const rows = VIEWS.length
      ? [...(await measureFolder(page, folder20k, 20_000)), ...(await measureFolder(page, folder100k, 100_000))]
      : [];
    // The report case reads the folder scanned last above, the one of 100,000 entries.
    const report = VIEWS.some((v) => v.tab === "Report") ? await measureReport(page) : null;
    const panel = PANEL ? await measurePanel(page, folderCleanup) : null;
    if (problems.length > 0) throw new Error(`the page failed: ${problems.join("; ")}`);
    if (rows.length > 0) printViews(rows);
    if (report) printReport(report);
    if (panel) printPanel(panel);
  } finally {
    await close();
  }
}

function printViews(rows) {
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
}

function printReport({ scroll, sorts }) {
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

function printPanel(panel) {
  const verdict = (ms, target) => (ms <= target ? "PASS" : "FAIL");
  const runs = (list) => list.map((t) => t.toFixed(0)).join(" ");
  console.log(`\nclean-up panel, ${PANEL_CANDIDATES} candidates (${basename(folderCleanup)}), ${panel.drawn} rows in the page`);
  console.log(
    `open: page ${panel.open.page.toFixed(1)} ms from the answer's text to the frame (runs ${runs(panel.open.runs)}), ` +
      `${verdict(panel.open.page, OPEN_TARGET_MS)} against ${OPEN_TARGET_MS} ms; the answer's text (detection and ` +
      `transfer) after ${panel.open.host.toFixed(1)} ms, ${panel.open.frame.toFixed(1)} ms from the press in all`,
  );
  console.log(
    `tick: ${panel.tick.script.toFixed(2)} ms from the click to the new total (runs ${panel.tick.runs.map((t) => t.toFixed(1)).join(" ")}), ` +
      `${verdict(panel.tick.script, TICK_TARGET_MS)} against ${TICK_TARGET_MS} ms; ${panel.tick.frame.toFixed(1)} ms to the frame after it`,
  );
  console.log("medians of the runs; the first open is a warm-up and not counted");
}

main().catch((e) => {
  console.error(`page: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
