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
//   {"error": text}.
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

interface BridgeWindow {
  webkit?: { messageHandlers?: Record<string, NativeHandler | undefined> };
  location: { hash: string };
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
  return httpTransport(win.fetch.bind(win), tokenFromHash(win.location.hash));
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
