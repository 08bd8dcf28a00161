// Diagnostic: where the report's long tasks go. Scans FOLDER_100K, opens the report, and records
// a Chromium trace while it scrolls exactly as page_bench.mjs does, then while it sorts by name
// the first time; prints every main-thread task over LONG_MS (default 30) with its largest parts
// (script, layout, style, garbage collection) and the script functions sampled inside it.
//
// usage: node trace_report.mjs ADDRESS FOLDER_100K [TRACE_FILE]
// PAGE_DIST: a folder with a built page (index.html, assets/) served in place of the program's
// own, so a change to the page can be traced without rebuilding the program.
import { readFileSync, writeFileSync } from "node:fs";
import { extname, join } from "node:path";

import { openBenchPage, scanFolder } from "./browser.mjs";

const [address, folder, traceFile] = process.argv.slice(2);
const LONG_MS = Number(process.env.LONG_MS ?? 30);
const dist = process.env.PAGE_DIST;
const TYPES = { ".js": "text/javascript", ".css": "text/css", ".html": "text/html" };

async function servePage(page) {
  if (!dist) return;
  await page.context().route(/\/(index\.html|assets\/.*)?$/, async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.startsWith("/api")) return route.continue();
    const file = url.pathname === "/" ? "index.html" : url.pathname.slice(1);
    const original = await route.fetch();
    await route.fulfill({
      status: 200,
      headers: { ...original.headers(), "content-type": TYPES[extname(file)] ?? "application/octet-stream" },
      body: readFileSync(join(dist, file)),
    });
  });
}

const CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "v8",
  "v8.execute",
  "blink.user_timing",
  ...(process.env.PROFILE === "0" ? [] : ["disabled-by-default-v8.cpu_profiler"]),
].join(",");

async function traced(page, run) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (m) => events.push(...m.value));
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { categories: CATEGORIES, transferMode: "ReportEvents" });
  const result = await run();
  await cdp.send("Tracing.end");
  await done;
  await cdp.detach();
  return { events, result };
}

function analyse(label, events) {
  // The page's renderer: of the renderers' main threads, the one that ran the most tasks.
  const mains = events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const count = (m) => events.filter((e) => e.pid === m.pid && e.tid === m.tid && e.name === "RunTask").length;
  const main = mains.map((m) => [m, count(m)]).sort((a, b) => b[1] - a[1])[0]?.[0];
  const onMain = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid);
  // Thread time (tdur), not wall time: on a loaded machine a task's wall time holds the time
  // other processes had the core.
  const tasks = onMain.filter((e) => e.name === "RunTask" && e.ph === "X" && (e.tdur ?? e.dur) / 1000 > LONG_MS);
  // Script samples: the profile's nodes and its samples with their times.
  const nodes = new Map();
  const samples = [];
  let time = 0;
  for (const e of events) {
    if (e.name !== "ProfileChunk" || e.pid !== main?.pid) continue;
    const data = e.args.data;
    for (const n of data.cpuProfile?.nodes ?? []) nodes.set(n.id, n);
    const ids = data.cpuProfile?.samples ?? [];
    const deltas = data.timeDeltas ?? [];
    for (let i = 0; i < ids.length; i++) {
      time += deltas[i];
      samples.push({ id: ids[i], ts: time });
    }
  }
  const profile = events.find((e) => e.name === "Profile" && e.pid === main?.pid);
  const startTime = profile?.args?.data?.startTime ?? 0;
  for (const s of samples) s.ts += startTime;
  const during = onMain.filter((e) => e.name === "RunTask" && e.ph === "X").map((e) => (e.tdur ?? e.dur) / 1000);
  during.sort((a, b) => a - b);
  const frameOf = (ts) =>
    events
      .filter((e) => e.cat?.includes("user_timing") && e.name.startsWith("frame ") && e.ts <= ts)
      .reduce((a, e) => (!a || e.ts > a.ts ? e : a), null)?.name.slice(6) ?? "-";
  const gc = onMain
    .filter((e) => (e.name === "MajorGC" || e.name === "MinorGC") && (e.tdur ?? e.dur) > 3000)
    .map((e) => ({ ...e, name: `${e.name}@${frameOf(e.ts)}:` }));
  console.log(
    `\n${label}: ${during.length} tasks, thread ms p50 ${during[during.length >> 1]?.toFixed(1)} p95 ${during[Math.floor(during.length * 0.95)]?.toFixed(1)} ` +
      `max ${during.at(-1)?.toFixed(1)} sum ${during.reduce((a, b) => a + b, 0).toFixed(0)}; GC ${gc.map((e) => `${e.name[0]}${e.name.split("@")[1]}${((e.tdur ?? e.dur) / 1000).toFixed(0)}`).join(" ")}`,
  );
  // Script time over the whole trace, by function (self) and by the function's callers.
  if (samples.length > 0) {
    const self = new Map();
    const total = new Map();
    for (let i = 1; i < samples.length; i++) {
      const ms = (samples[i].ts - samples[i - 1].ts) / 1000;
      const seen = new Set();
      for (let n = nodes.get(samples[i].id), depth = 0; n; n = nodes.get(n.parent), depth++) {
        const f = n.callFrame;
        const name = `${f.functionName || "(anon)"}:${f.lineNumber + 1}`;
        if (depth === 0) self.set(name, (self.get(name) ?? 0) + ms);
        if (!seen.has(name)) total.set(name, (total.get(name) ?? 0) + ms);
        seen.add(name);
      }
    }
    const top = (m) => [...m].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([n, ms]) => `${n} ${ms.toFixed(0)}`).join(", ");
    console.log(`  self ms: ${top(self)}`);
    console.log(`  total ms: ${top(total)}`);
  }
  const worst = onMain
    .filter((e) => e.name === "RunTask" && e.ph === "X")
    .sort((a, b) => (b.tdur ?? b.dur) - (a.tdur ?? a.dur))
    .slice(0, 5);
  console.log(`worst tasks (thread ms@frame): ${worst.map((e) => `${((e.tdur ?? e.dur) / 1000).toFixed(1)}@${frameOf(e.ts)}`).join(" ")}`);
  console.log(`${tasks.length} task(s) over ${LONG_MS} ms`);
  for (const task of tasks) {
    const end = task.ts + task.dur;
    const mark = events
      .filter((e) => e.cat?.includes("user_timing") && e.name.startsWith("frame ") && e.ts <= task.ts)
      .sort((a, b) => b.ts - a.ts)[0];
    const inside = onMain.filter((e) => e.ph === "X" && e.ts >= task.ts && e.ts + (e.dur ?? 0) <= end && e !== task);
    const byName = new Map();
    for (const e of inside) byName.set(e.name, (byName.get(e.name) ?? 0) + (e.tdur ?? e.dur) / 1000);
    const parts = [...byName].sort((a, b) => b[1] - a[1]).slice(0, 12);
    console.log(`  task ${(task.dur / 1000).toFixed(1)} ms (thread ${((task.tdur ?? 0) / 1000).toFixed(1)}, after ${mark?.name ?? "no frame"}): ${parts.map(([n, ms]) => `${n} ${ms.toFixed(1)}`).join(", ")}`);
    const self = new Map();
    const stacks = new Map();
    let count = 0;
    for (const s of samples) {
      if (s.ts < task.ts || s.ts > end) continue;
      count++;
      const node = nodes.get(s.id);
      const frame = node?.callFrame;
      const name = frame ? `${frame.functionName || "(anon)"}:${frame.lineNumber}:${frame.columnNumber}` : "?";
      self.set(name, (self.get(name) ?? 0) + 1);
      // The chain of callers, to say which code the self time belongs to.
      const chain = [];
      for (let n = node; n && chain.length < 8; n = nodes.get(n.parent)) {
        const f = n.callFrame;
        chain.push(`${f.functionName || "(anon)"}:${f.lineNumber}`);
      }
      const key = chain.join(" < ");
      stacks.set(key, (stacks.get(key) ?? 0) + 1);
    }
    const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 10);
    console.log(`    ${count} samples; self: ${top.map(([n, c]) => `${n} ×${c}`).join(", ")}`);
    for (const [k, c] of [...stacks].sort((a, b) => b[1] - a[1]).slice(0, 6)) console.log(`      ×${c} ${k}`);
  }
}

const scroll = () =>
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
      performance.mark(`frame ${frames}`);
      if (frames < 120) view.scrollTop += view.clientHeight;
      else if (frames === 120) view.scrollTop = view.scrollHeight;
      if (++frames <= 130) {
        requestAnimationFrame(step);
        return;
      }
      setTimeout(() => {
        observer.disconnect();
        resolve({ longTasks, worstFrame });
      }, 200);
    };
    requestAnimationFrame(step);
  });

const sortBy = (text) =>
  new Promise((resolve) => {
    const button = [...document.querySelectorAll(".sort-button")].find((b) => b.textContent.startsWith(text));
    const start = performance.now();
    button.click();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
  });

const openReport = () =>
  new Promise((resolve) => {
    const tab = [...document.querySelectorAll(".view-tabs button")].find((b) => b.textContent === "Report");
    const start = performance.now();
    tab.click();
    const tick = () => {
      if (document.querySelectorAll(".report-row").length === 0) return requestAnimationFrame(tick);
      requestAnimationFrame(() => resolve(performance.now() - start));
    };
    requestAnimationFrame(tick);
  });

const { page, close } = await openBenchPage(address, 120_000, undefined, servePage);
try {
  await scanFolder(page, folder, 120_000);
  const all = [];
  const first = await page.evaluate(openReport);
  const opened = await traced(page, async () => ({ first, ...(await page.evaluate(scroll)) }));
  all.push(...opened.events);
  console.log(
    `first frame ${opened.result.first.toFixed(1)} ms; long tasks ${opened.result.longTasks.map((t) => t.toFixed(0)).join(" ")}; ` +
      `worst frame ${opened.result.worstFrame.toFixed(1)} ms`,
  );
  analyse("scroll", opened.events);
  const sorted = await traced(page, () => page.evaluate(sortBy, "Name"));
  all.push(...sorted.events);
  console.log(`\nfirst sort by name ${sorted.result.toFixed(1)} ms`);
  analyse("sort by name", sorted.events);
  if (traceFile) writeFileSync(traceFile, JSON.stringify({ traceEvents: all }));
} finally {
  await close();
}
