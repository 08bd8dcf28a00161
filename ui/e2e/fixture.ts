// Fixture trees for the end-to-end suite, written into a fresh folder that the caller removes.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

// Writes `files` (relative name → content, or a size for that many bytes of "a") below a fresh
// folder named after `prefix` in `base`, making folders on the way, and returns the folder.
export function writeTree(prefix: string, files: Record<string, Buffer | number>, base = tmpdir()): string {
  const root = mkdtempSync(join(base, prefix));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(dirname(join(root, name)), { recursive: true });
    writeFileSync(join(root, name), typeof content === "number" ? Buffer.alloc(content, 0x61) : content);
  }
  return root;
}

// The system of the program under test: Linux, or Windows under Wine.
export type HostSystem = "linux" | "windows";

// The path the program under test shows for `path` on this machine: the same path on Linux; on
// Windows, the path through Wine's Z: drive, which is this machine's root.
export function hostPath(system: HostSystem, path: string): string {
  return system === "windows" ? `Z:${path.replaceAll("/", "\\")}` : path;
}
