// The page's only way to the host: a named command with a JSON argument object, answered with
// a JSON value or an error text.
//
// Two transports carry the same calls:
// - In the program's window, the host's native bridge: the script-message handler "dorvane"
//   takes {name, args}; its promise resolves with the answer as JSON text and rejects with an
//   Error whose message is the host's error text.
// - In a browser (`dorvane --serve`), loopback HTTP: POST /api/<name> with the argument object
//   as an application/json body and the token from the address's fragment (#token=...) in the
//   X-Dorvane-Token header. 200 answers the JSON value; any other status answers
//   {"error": text}. The page takes the token out of the address as it starts (`takeToken`).
//
// Either way `callCommand` rejects with the error text itself (a string), so the page can show
// it unchanged.

export type CommandArgs = Record<string, unknown>;

export interface Transport {
  call(name: string, args: CommandArgs): Promise<unknown>;
}

export const TOKEN_HEADER = "X-Dorvane-Token";

interface NativeHandler {
  postMessage(message: { name: string; args: CommandArgs }): Promise<unknown>;
}

export interface TokenWindow {
  location: { hash: string; pathname: string; search: string };
  history: { state: unknown; replaceState(data: unknown, unused: string, url: string): void };
  sessionStorage?: { getItem(key: string): string | null; setItem(key: string, value: string): void };
}

interface BridgeWindow extends TokenWindow {
  webkit?: { messageHandlers?: Record<string, NativeHandler | undefined> };
  fetch: typeof fetch;
}

export function nativeTransport(handler: NativeHandler): Transport {
  return {
    async call(name, args) {
      let text: unknown;
      try {
        text = await handler.postMessage({ name, args });
      } catch (e) {
        throw e instanceof Error ? e.message : String(e);
      }
      return typeof text === "string" ? (JSON.parse(text) as unknown) : null;
    },
  };
}

export function tokenFromHash(hash: string): string {
  return new URLSearchParams(hash.replace(/^#/, "")).get("token") ?? "";
}

const TOKEN_KEY = "dorvane-token";

// The browser-mode token, taken out of the address: left there it would stay in the history, in
// bookmarks and in every copied link. The path, the query and any other fragment values stay.
// The tab's session storage keeps it, so a reload of the same tab still reaches the program.
export function takeToken(win: TokenWindow): string {
  const params = new URLSearchParams(win.location.hash.replace(/^#/, ""));
  const token = params.get("token");
  if (token === null) return win.sessionStorage?.getItem(TOKEN_KEY) ?? "";
  params.delete("token");
  const rest = params.toString();
  const { pathname, search } = win.location;
  win.history.replaceState(win.history.state, "", `${pathname}${search}${rest ? `#${rest}` : ""}`);
  win.sessionStorage?.setItem(TOKEN_KEY, token);
  return token;
}

export function httpTransport(fetchFn: typeof fetch, token: string): Transport {
  return {
    async call(name, args) {
      let response: Response;
      try {
        response = await fetchFn(`/api/${encodeURIComponent(name)}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", [TOKEN_HEADER]: token },
          body: JSON.stringify(args),
          cache: "no-store",
          credentials: "omit",
        });
      } catch (e) {
        throw `Cannot reach the program: ${e instanceof Error ? e.message : String(e)}`;
      }
      const text = await response.text();
      if (response.ok) return text === "" ? null : (JSON.parse(text) as unknown);
      throw errorText(text, response.status);
    },
  };
}

function errorText(body: string, status: number): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === "object" && "error" in parsed) {
      return String(parsed.error);
    }
  } catch {
    // not JSON: fall through
  }
  return `Request failed with status ${status}`;
}

export function pickTransport(win: BridgeWindow): Transport {
  const native = win.webkit?.messageHandlers?.dorvane;
  if (native) return nativeTransport(native);
  return httpTransport(win.fetch.bind(win), takeToken(win));
}

let transport: Transport | undefined;

// Replaces the transport; tests and stores inject a fake here.
export function setTransport(t: Transport | undefined): void {
  transport = t;
}

export function callCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  transport ??= pickTransport(window);
  return transport.call(name, args) as Promise<T>;
}
