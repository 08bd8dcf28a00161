import { vi } from "vitest";
import type { CommandClient, CommandName, NodeInfo } from "../api/types";

export interface PendingCall {
  name: CommandName;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

// A command client whose every call stays pending until the test settles it, so a test decides
// the order in which replies arrive. `answer` settles calls of a name as they come instead.
export function fakeHost() {
  const calls: PendingCall[] = [];
  const auto = new Map<CommandName, (args: Record<string, unknown>) => unknown>();
  const call = vi.fn<CommandClient>((name, args = {}) => {
    const handler = auto.get(name);
    if (handler) {
      try {
        return Promise.resolve(handler(args));
      } catch (e) {
        return Promise.reject(e);
      }
    }
    return new Promise((resolve, reject) => calls.push({ name, args, resolve, reject }));
  });
  return {
    call,
    calls,
    answer(name: CommandName, handler: (args: Record<string, unknown>) => unknown) {
      auto.set(name, handler);
    },
    named(name: CommandName): PendingCall[] {
      return calls.filter((c) => c.name === name);
    },
    // The oldest unsettled-by-the-test call of that name; fails the test when there is none.
    take(name: CommandName): PendingCall {
      const i = calls.findIndex((c) => c.name === name);
      if (i < 0) throw new Error(`no pending ${name} call`);
      return calls.splice(i, 1)[0];
    },
    sent(name: CommandName): number {
      return call.mock.calls.filter(([n]) => n === name).length;
    },
  };
}

// Lets every promise chain that is ready run to its end.
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

export function node(path: string, extra: Partial<NodeInfo> = {}): NodeInfo {
  const name = path.split("/").pop() ?? "";
  return {
    name,
    path,
    size: 0,
    node_type: "Directory",
    child_count: 1,
    item_count: 1,
    last_modified: 0,
    ...extra,
    // Unless a test sets them apart, both measures agree.
    allocated: extra.allocated ?? extra.size ?? 0,
  };
}
