// The loopback server's guards against the real program, from outside any browser: what a
// hostile local program or page could send.
import { request } from "node:http";
import { readFileSync } from "node:fs";
import { describe, expect, inject, it } from "vitest";

const address = new URL(inject("address"));
const token = address.hash.replace("#token=", "");
const port = Number(address.port);

interface Answer {
  status: number;
  body: string;
}

function send(
  method: string,
  path: string,
  headers: Record<string, string | number>,
  body?: string | (() => Iterable<Buffer>),
): Promise<Answer | { error: string }> {
  return new Promise((resolve) => {
    const req = request({ host: "127.0.0.1", port, method, path, headers }, (res) => {
      let text = "";
      res.on("data", (c: Buffer) => (text += c.toString()));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, body: text }));
      res.on("error", (e) => resolve({ error: e.message }));
    });
    req.on("error", (e) => resolve({ error: (e as NodeJS.ErrnoException).code ?? e.message }));
    if (typeof body === "function") {
      void (async () => {
        try {
          for (const chunk of body()) {
            if (!req.write(chunk)) await new Promise((r) => req.once("drain", r));
          }
          req.end();
        } catch {
          // the server closed the connection: the answer (or the error) says the rest
        }
      })();
    } else {
      req.end(body);
    }
  });
}

const good = {
  Host: address.host,
  "Content-Type": "application/json",
  "X-Dorvane-Token": token,
};

function rssKiB(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? "0");
}

describe("browser-mode guards", () => {
  it("refuses calls without the token, from another origin or host, and the wrong methods", async () => {
    const cases: [string, string, Record<string, string>, number][] = [
      ["no token", "POST", { Host: address.host, "Content-Type": "application/json" }, 403],
      ["wrong token", "POST", { ...good, "X-Dorvane-Token": "0".repeat(64) }, 403],
      ["foreign host", "POST", { ...good, Host: `rebound.example:${port}` }, 403],
      ["foreign origin", "POST", { ...good, Origin: "http://127.0.0.1:1" }, 403],
      ["cross-site fetch", "POST", { ...good, "Sec-Fetch-Site": "cross-site" }, 403],
      ["GET", "GET", good, 405],
      ["OPTIONS", "OPTIONS", { ...good, Origin: "http://evil.example" }, 405],
      ["text body", "POST", { ...good, "Content-Type": "text/plain" }, 415],
    ];
    for (const [name, method, headers, status] of cases) {
      const answer = await send(method, "/api/scan_status", headers, method === "GET" ? undefined : "{}");
      expect(answer, name).toMatchObject({ status });
      expect((JSON.parse((answer as Answer).body) as { error?: unknown }).error, name).toBeTypeOf("string");
    }
  });

  it("answers a body that is not JSON with a clear error and keeps serving", async () => {
    // The body reaches the command unread, so the answer is the command's own, as on every
    // other transport.
    const answer = (await send("POST", "/api/get_node_children", good, "{not json")) as Answer;
    expect(answer.status).toBe(422);
    // The parser takes the "n" for the start of `null` and fails at the "o", the third byte.
    expect(JSON.parse(answer.body)).toEqual({
      error: "invalid args for command `get_node_children`: the argument text is not JSON (syntax error at byte 3)",
    });
    await expect(send("POST", "/api/scan_status", good, "{}")).resolves.toMatchObject({ status: 200 });
  });

  it("refuses a 100 MB body without taking it into memory", async () => {
    const pid = inject("serverPid");
    const before = rssKiB(pid);
    const chunk = Buffer.alloc(1 << 20, 0x20);
    const total = 100;
    const answer = await send("POST", "/api/scan_status", { ...good, "Content-Length": total * chunk.length }, function* () {
      for (let i = 0; i < total; i++) yield chunk;
    });
    // Either the refusal is read, or the server closed the connection while the body was still
    // being sent; both are refusals.
    if ("status" in answer) expect(answer.status).toBe(413);
    else expect(["ECONNRESET", "EPIPE"]).toContain(answer.error);
    expect(rssKiB(pid) - before).toBeLessThan(20 * 1024);
    await expect(send("POST", "/api/scan_status", good, "{}")).resolves.toMatchObject({ status: 200 });
  });
});
