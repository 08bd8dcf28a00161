import { describe, expect, it, vi } from "vitest";
import { httpTransport, nativeTransport, pickTransport, takeToken, tokenFromHash, TOKEN_HEADER } from "./client";

// A window at `address` (path, query and fragment) with a history and a session storage.
function pageAt(address: string) {
  const url = new URL(address, "http://127.0.0.1:8000");
  const stored = new Map<string, string>();
  const win = {
    location: { hash: url.hash, pathname: url.pathname, search: url.search },
    history: {
      state: { kept: true } as unknown,
      replaceState: vi.fn((_data: unknown, _unused: string, next: string) => {
        const moved = new URL(next, url);
        Object.assign(win.location, { hash: moved.hash, pathname: moved.pathname, search: moved.search });
      }),
    },
    sessionStorage: {
      getItem: (key: string) => stored.get(key) ?? null,
      setItem: (key: string, value: string) => void stored.set(key, value),
    },
  };
  return win;
}

function response(status: number, body: string): Response {
  return new Response(body, { status, headers: { "Content-Type": "application/json" } });
}

describe("http transport", () => {
  it("posts the arguments as JSON with the token and answers the parsed value", async () => {
    const fetchFn = vi.fn(() => Promise.resolve(response(200, '{"has_result":true}')));
    const t = httpTransport(fetchFn, "abc");
    await expect(t.call("scan_status", { x: 1 })).resolves.toEqual({ has_result: true });
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/api/scan_status");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>)[TOKEN_HEADER]).toBe("abc");
    expect(init.body).toBe('{"x":1}');
  });

  it("rejects with the host's error text unchanged", async () => {
    const fetchFn = () => Promise.resolve(response(422, '{"error":"Scan already in progress"}'));
    const t = httpTransport(fetchFn, "abc");
    await expect(t.call("start_scan", {})).rejects.toBe("Scan already in progress");
  });

  it("rejects with a readable text when the body is not an error object", async () => {
    const t = httpTransport(() => Promise.resolve(response(502, "<html>")), "");
    await expect(t.call("scan_status", {})).rejects.toBe("Request failed with status 502");
  });

  it("keeps a command name from escaping the command path", async () => {
    const fetchFn = vi.fn(() => Promise.resolve(response(200, "null")));
    await httpTransport(fetchFn, "").call("../x?y", {});
    expect((fetchFn.mock.calls[0] as unknown as [string])[0]).toBe("/api/..%2Fx%3Fy");
  });
});

describe("native transport", () => {
  it("parses the JSON text answer and turns a rejection into its message", async () => {
    const ok = nativeTransport({ postMessage: () => Promise.resolve('[{"name":"a"}]') });
    await expect(ok.call("get_node_children", { path: "/" })).resolves.toEqual([{ name: "a" }]);
    const bad = nativeTransport({
      postMessage: () => Promise.reject(new Error("Command nope not found")),
    });
    await expect(bad.call("nope", {})).rejects.toBe("Command nope not found");
  });
});

describe("transport choice", () => {
  it("prefers the native bridge and otherwise reads the token from the fragment", async () => {
    const postMessage = vi.fn(() => Promise.resolve("null"));
    const fetchFn = vi.fn(() => Promise.resolve(response(200, "null")));
    const withBridge = {
      webkit: { messageHandlers: { dorvane: { postMessage } } },
      ...pageAt("/#token=t1"),
      fetch: fetchFn,
    };
    await pickTransport(withBridge).call("scan_status", {});
    expect(postMessage).toHaveBeenCalledWith({ name: "scan_status", args: {} });
    expect(fetchFn).not.toHaveBeenCalled();

    await pickTransport({ ...pageAt("/#token=t2"), fetch: fetchFn }).call("scan_status", {});
    const init = (fetchFn.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect((init.headers as Record<string, string>)[TOKEN_HEADER]).toBe("t2");
  });

  it("reads the token among other fragment values and answers empty without one", () => {
    expect(tokenFromHash("#a=1&token=ff00")).toBe("ff00");
    expect(tokenFromHash("")).toBe("");
  });

  it.each([
    { address: "/#token=ff00", left: "/" },
    { address: "/no/such/page?x=1#token=ff00", left: "/no/such/page?x=1" },
    { address: "/#a=1&token=ff00&b=2", left: "/#a=1&b=2" },
  ])("takes the token out of $address, keeping $left", ({ address, left }) => {
    const win = pageAt(address);
    expect(takeToken(win)).toBe("ff00");
    expect(win.history.replaceState).toHaveBeenCalledExactlyOnceWith({ kept: true }, "", left);
    // Asked again (the transport's first call, a reload of the tab): the same token, the
    // address left alone.
    expect(takeToken(win)).toBe("ff00");
    expect(win.history.replaceState).toHaveBeenCalledOnce();
  });

  it("leaves an address without a token alone", () => {
    const win = pageAt("/?x=1#a=1");
    expect(takeToken(win)).toBe("");
    expect(win.history.replaceState).not.toHaveBeenCalled();
  });
});
