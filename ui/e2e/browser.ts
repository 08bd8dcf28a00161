// Debian's Chromium driven by playwright-core: headless, no sandbox (the tests run as root),
// a fresh profile per launch, nothing fetched from the network.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { expect } from "vitest";

export const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

export interface Session {
  context: BrowserContext;
  close(): Promise<void>;
}

export async function openBrowser(): Promise<Session> {
  const profile = mkdtempSync(join(tmpdir(), "dorvane-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens `url` in a new tab and collects every console error, uncaught page error and violation of
// the content-security policy into `problems`; a test that expects a quiet page checks it is
// empty at its end. Waits until the page has drawn its header.
export async function openPage(session: Session, url: string): Promise<{ page: Page; problems: string[] }> {
  const page = await session.context.newPage();
  const problems: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("dialog", (d) => {
    problems.push(`dialog: ${d.message()}`);
    void d.dismiss();
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) =>
      console.error(`CSP violation: ${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  const response = await page.goto(url);
  expect(response?.status()).toBe(200);
  expect(response?.headers()["content-security-policy"]).toBe(
    "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'; " +
      "base-uri 'none'; form-action 'none'",
  );
  await page.locator(".header h1").waitFor();
  return { page, problems };
}

// Where the test command keeps screenshots (the repository's artifacts/ folder).
export const artifactDir = new URL("../../artifacts/", import.meta.url).pathname;

// Opens the page and scans `root` through the header, then shows the report and waits for its
// first row.
export async function openScanned(session: Session, url: string, root: string): Promise<{ page: Page; problems: string[] }> {
  const opened = await openPage(session, url);
  await opened.page.getByPlaceholder("Path to scan...").fill(root);
  await opened.page.locator(".controls button").first().click();
  // The page may open on the result the program still holds from an earlier case, so rows on
  // screen do not mean this scan has ended; the start button coming back does.
  await expect
    .poll(() => opened.page.locator(".controls button").first().textContent(), { timeout: 30_000 })
    .toBe("Start Scan");
  // The page remembers the last view (one browser profile serves a whole file); every case
  // starts on the report.
  await opened.page.locator(".view-tabs button", { hasText: "Report" }).click();
  await opened.page.locator(".report-row").first().waitFor();
  return opened;
}

// The screen point of the point (x, y) of a chart's 800 × 600 drawing, wherever the view scaled
// it to: a segment's box centre can lie in the ring's hole, so segments are reached by a point.
export async function drawingPoint(page: Page, svg: string, x: number, y: number): Promise<{ x: number; y: number }> {
  return page.locator(svg).evaluate(
    (el, p) => {
      const m = (el as SVGSVGElement).getScreenCTM()!;
      return { x: m.a * p.x + m.c * p.y + m.e, y: m.b * p.x + m.d * p.y + m.f };
    },
    { x, y },
  );
}
