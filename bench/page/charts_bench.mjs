// The charts' figures in headless Chromium against `dorvane --serve`:
//   - treemap, one level: a click on a folder's rectangle to the frame that shows its 20,000 and
//     100,000 children (first click: children fetched from the host; then from the page's cache);
//   - one pointer move over a 20,000-rectangle treemap: the page's work per move (the hover
//     handler, the tooltip's text and placement, the layout that placement forces);
//   - on a real tree (default /usr): the host's answer to get_type_stats for the whole tree, the
//     treemap of its largest folder drawn three levels deep, and the sunburst's three rings.
//
// usage: node charts_bench.mjs ADDRESS TREE USR
//   TREE holds files-20000 and files-100000 (make_fixture.py); USR is the real tree.

import { DRAWN, median, openBenchPage, scanFolder, waitDrawn } from "./browser.mjs";

const [address, tree, usr] = process.argv.slice(2);
if (!address || !tree || !usr) {
  console.error("usage: node charts_bench.mjs ADDRESS TREE USR");
  process.exit(2);
}
const RUNS = Number(process.env.RUNS ?? 5);
const TIMEOUT_MS = 180_000;

const fmt = (ms) => ms.toFixed(1);
const results = [];
function report(what, first, runs, target) {
  const med = runs.length ? median(runs) : first;
  const verdict = target === undefined ? "(info)" : med <= target ? "PASS" : "FAIL";
  results.push({ what, first, med, runs, target, verdict });
}


async function tab(page, text) {
  await page.locator(".view-tabs button", { hasText: text }).click();
}

// Runs `action` (a function's source, called with `arg` in the page) and resolves with the
// milliseconds from just before it to the frame after the chart's shape count (`drawn`, one of
// DRAWN) has stopped changing: `settle` frames in a row with the same count, at least `least`.
async function timed(page, action, arg, drawn, least, settle = 1) {
  return page.evaluate(
    ({ action, arg, drawn, least, settle }) =>
      new Promise((resolve, reject) => {
        const run = new Function("arg", action);
        const count = new Function(`return ${drawn}`);
        const start = performance.now();
        run(arg);
        let last = -1;
        let lastAt = start;
        let same = 0;
        let changed = false;
        const deadline = start + 170_000;
        // The time taken is that of the first frame after the one that drew the last change:
        // that frame begins once the change has been painted.
        const tick = () => {
          const n = count();
          const now = performance.now();
          if (changed) {
            lastAt = now;
            changed = false;
          }
          if (n !== last) {
            last = n;
            changed = true;
            same = 0;
          } else if (n >= least && !changed) {
            same++;
          }
          if (n >= least && same >= settle) return resolve({ ms: lastAt - start, count: n });
          if (now > deadline) return reject(new Error(`${drawn}: ${n} shapes, wanted ${least}`));
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    { action: action.toString(), arg, drawn, least, settle },
  );
}

// A click inside the rectangle whose label starts with `name` (labels sit at their rectangle's
// corner, in the drawing's CSS pixels).
const CLICK_RECT = `
  const map = document.querySelector(".treemap");
  const label = [...map.querySelectorAll(".chart-labels > svg")].find((l) => l.textContent.startsWith(arg));
  const box = map.getBoundingClientRect();
  const clientX = box.left + Number(label.getAttribute("x")) + 2;
  const clientY = box.top + Number(label.getAttribute("y")) + 2;
  map.dispatchEvent(new MouseEvent("click", { bubbles: true, clientX, clientY }));`;
const SET_LEVELS = `
  const select = document.querySelector(".chart-levels");
  select.value = String(arg);
  select.dispatchEvent(new Event("change", { bubbles: true }));`;
const ESCAPE = `window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));`;
const CLICK_TAB = `[...document.querySelectorAll(".view-tabs button")].find((b) => b.textContent === arg).click();`;

async function setLevels(page, n) {
  await page.locator(".chart-levels").selectOption(String(n));
}

async function treemapClicks(page, name, count) {
  const rects = DRAWN.Treemap;
  const first = await timed(page, CLICK_RECT, name, rects, count);
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    await timed(page, ESCAPE, null, rects, 1);
    runs.push((await timed(page, CLICK_RECT, name, rects, count)).ms);
  }
  await timed(page, ESCAPE, null, rects, 1);
  report(`treemap 1 level, ${count} children, click to frame`, first.ms, runs, count === 20_000 ? 300 : 1500);
}

async function hoverMoves(page) {
  const per = await page.evaluate(() => {
    const map = document.querySelector(".treemap");
    const box = map.getBoundingClientRect();
    const tip = document.querySelector(".chart-tooltip");
    let seed = 7;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const times = [];
    for (let i = 0; i < 400; i++) {
      const x = box.left + rnd() * box.width;
      const y = box.top + rnd() * box.height;
      const target = document.elementFromPoint(x, y);
      const t0 = performance.now();
      target.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: x, clientY: y }));
      void tip.getBoundingClientRect(); // the layout the move costs, now rather than at the frame
      times.push(performance.now() - t0);
    }
    if (tip.hidden) throw new Error("no tooltip after the moves");
    return times;
  });
  const sorted = [...per].sort((a, b) => a - b);
  report(`hover: one move over 20000 rectangles (max ${fmt(sorted[sorted.length - 1])})`, per[0], per, 16);
}

async function typesQuery(page, path) {
  // The page takes the token out of its address once read, so it is taken from the one given.
  const token = new URLSearchParams(new URL(address).hash.slice(1)).get("token");
  const runs = await page.evaluate(async ({ path, token }) => {
    const times = [];
    let rows = 0;
    for (let i = 0; i < 6; i++) {
      const t0 = performance.now();
      const response = await fetch("/api/get_type_stats", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Dorvane-Token": token },
        body: JSON.stringify({ path }),
      });
      const body = await response.json();
      times.push(performance.now() - t0);
      rows = Array.isArray(body) ? body.length : -1;
      if (rows < 0) return { times, rows, answer: JSON.stringify(body).slice(0, 300) };
    }
    return { times, rows };
  }, { path, token });
  if (runs.rows <= 0) throw new Error(`get_type_stats answered ${runs.answer ?? `${String(runs.rows)} rows`}`);
  report(`types of ${path}: get_type_stats answer (${runs.rows} types)`, runs.times[0], runs.times.slice(1), 200);
}

async function main() {
  const { page, problems, version, close } = await openBenchPage(address, TIMEOUT_MS, () => localStorage.clear());
  try {
    console.log(`Chromium ${version}, ${RUNS} runs per figure`);

    await scanFolder(page, tree, TIMEOUT_MS);
    await tab(page, "Treemap");
    await waitDrawn(page, DRAWN.Treemap, { timeout: TIMEOUT_MS });
    await treemapClicks(page, "files-20000", 20_000);
    await treemapClicks(page, "files-100000", 100_000);
    await timed(page, CLICK_RECT, "files-20000", DRAWN.Treemap, 20_000);
    await hoverMoves(page);

    await scanFolder(page, usr, TIMEOUT_MS);
    await typesQuery(page, usr);
    // The largest folder of the real tree, one level, then three.
    await tab(page, "Treemap");
    // The largest child's rectangle takes the top left corner.
    await waitDrawn(page, DRAWN.Treemap, { timeout: TIMEOUT_MS });
    await page.locator(".treemap").click({ position: { x: 4, y: 4 } });
    // The trail starts with the root's crumb; the folder opened is the second.
    await page.locator(".breadcrumb").nth(1).waitFor({ timeout: TIMEOUT_MS });
    const folder = await page.locator(".breadcrumb").last().textContent();
    const rects = DRAWN.Treemap;
    // Settled once the count holds for 30 frames (half a second): the nested levels arrive
    // with the host's answers.
    const cold3 = await timed(page, SET_LEVELS, 3, rects, 2, 30);
    const warm3 = [];
    for (let i = 0; i < RUNS; i++) {
      await timed(page, SET_LEVELS, 1, rects, 1);
      warm3.push((await timed(page, SET_LEVELS, 3, rects, cold3.count)).ms);
    }
    report(`treemap 3 levels of ${folder} (${String(cold3.count)} rectangles)`, cold3.ms, warm3, 1000);

    const sunburst = DRAWN.Sunburst;
    const coldS = await timed(page, CLICK_TAB, "Sunburst", sunburst, 2, 30);
    const warmS = [];
    for (let i = 0; i < RUNS; i++) {
      await timed(page, CLICK_TAB, "Report", DRAWN.Report, 1);
      warmS.push((await timed(page, CLICK_TAB, "Sunburst", sunburst, coldS.count)).ms);
    }
    report(`sunburst 3 rings of ${folder} (${String(coldS.count)} segments)`, coldS.ms, warmS, 500);
    await setLevels(page, 1);
    if (problems.length > 0) throw new Error(`the page failed: ${problems.join("; ")}`);

    console.log(`\n${"figure".padEnd(74)}${"first".padStart(9)}${"median".padStart(9)}${"target".padStart(8)}  verdict`);
    for (const r of results) {
      console.log(
        `${r.what.padEnd(74)}${fmt(r.first).padStart(9)}${fmt(r.med).padStart(9)}${String(r.target ?? "").padStart(8)}  ${r.verdict}`,
      );
    }
    console.log("\nms; first: the first run (children or answers not yet cached); median: the runs after it");
  } finally {
    await close();
  }
}

main().catch((e) => {
  console.error(`charts: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
