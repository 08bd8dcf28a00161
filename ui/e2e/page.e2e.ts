import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { openBrowser, openPage, type Session } from "./browser";

const address = inject("address");
const origin = new URL(address).origin;
const token = new URL(address).hash.replace("#token=", "");

let session: Session;

beforeAll(async () => {
  session = await openBrowser();
});
afterAll(async () => {
  await session?.close();
});

const open = (url: string) => openPage(session, url);

describe("the page in a browser", () => {
  it("loads under the content-security policy without a console error", async () => {
    const { page, problems } = await open(address);
    await expect(page.locator(".header h1").textContent()).resolves.toBe("dorvane");
    await expect(page.title()).resolves.toBe("dorvane");
    expect(problems).toEqual([]);
    // The policy is really enforced: an inline script added to the document does not run.
    const ran = await page.evaluate(async () => {
      const script = document.createElement("script");
      script.textContent = "document.body.dataset.inline = 'ran'";
      document.head.append(script);
      await new Promise((r) => setTimeout(r, 100));
      return document.body.dataset.inline ?? "blocked";
    });
    expect(ran).toBe("blocked");
    expect(problems.some((p) => p.includes("CSP violation: script-src")), problems.join("\n")).toBe(true);
    await page.close();
  });

  it("answers an unknown path with the document, and the page starts", async () => {
    const { page, problems } = await open(`${origin}/no/such/page?x=1${new URL(address).hash}`);
    // Idle, or showing what the program still holds from an earlier test.
    await page.locator(".empty-state, .report").first().waitFor();
    expect(page.url()).toBe(`${origin}/no/such/page?x=1`);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("takes the token out of the address, and after a reload still reaches the program", async () => {
    const { page, problems } = await open(address);
    expect(page.url()).toBe(`${origin}/`);
    await page.reload();
    await page.getByPlaceholder("Path to scan...").fill(inject("fixtureRoot"));
    await page.locator(".controls button").first().click();
    await expect.poll(() => page.locator(".report-row").count(), { timeout: 20_000 }).toBe(3);
    expect(page.url()).toBe(`${origin}/`);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("round-trips a scan through the commands from the page", async () => {
    const { page } = await open(address);
    const root = inject("fixtureRoot");
    const result = await page.evaluate(
      async ({ root, token }) => {
        const call = async <T,>(name: string, args: object): Promise<T> => {
          const r = await fetch(`/api/${name}`, {
            method: "POST",
            headers: { "Content-Type": "application/json", "X-Dorvane-Token": token },
            body: JSON.stringify(args),
          });
          const body: unknown = await r.json();
          if (!r.ok) throw new Error((body as { error: string }).error);
          return body as T;
        };
        await call("start_scan", {
          options: { root, follow_symlinks: false, max_depth: null, exclude_patterns: [] },
        });
        for (let i = 0; i < 200; i++) {
          const status = await call<{ has_result: boolean; error: string | null }>("scan_status", {});
          if (status.has_result || status.error) break;
          await new Promise((r) => setTimeout(r, 50));
        }
        const rootInfo = await call<{ size: number }>("get_root_info", {});
        const children = await call<{ name: string }[]>("get_node_children", { path: root });
        let unknown = "";
        try {
          await call("no_such_command", {});
        } catch (e) {
          unknown = (e as Error).message;
        }
        return { rootInfo, names: children.map((c) => c.name), unknown };
      },
      { root, token },
    );
    expect(result.rootInfo.size).toBe(inject("fixtureBytes"));
    expect(result.names).toEqual(["media", "docs", "empty.dat"]);
    expect(result.unknown).toBe("Command no_such_command not found");
    await page.close();
  });
});
