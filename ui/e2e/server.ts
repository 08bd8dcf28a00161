// Global set-up of the end-to-end suite: makes a small fixture tree, starts the real program in
// browser mode on a free loopback port and hands its address to the tests. The server is
// stopped by its process id when the suite ends.
//
// DORVANE_BIN names the program. A Windows build (a .exe) runs under Wine, in the repository's
// private prefix (scripts/wine-env.sh, whose server the set-up starts and stops) with the test's
// trash as Wine's Recycle Bin; it sees this machine's paths through its Z: drive (hostPath).
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { TestProject } from "vitest/node";
import { type HostSystem, writeTree } from "./fixture";

declare module "vitest" {
  export interface ProvidedContext {
    address: string; // http://127.0.0.1:PORT/#token=...
    serverPid: number;
    fixtureRoot: string;
    fixtureBytes: number;
    // XDG_DATA_HOME of the server: its trash is trashHome/Trash/{files,info}.
    trashHome: string;
    // HOME of the server (what "~" means to it): holds home.txt of 700 bytes.
    homeRoot: string;
    // The system of the program under test, for the paths it shows (hostPath).
    hostSystem: HostSystem;
  }
}

// name → size in bytes; folders are created on the way.
const fixture: Record<string, number> = {
  "docs/a.txt": 1000,
  "docs/b.txt": 3000,
  "media/big.bin": 40_000,
  "empty.dat": 0,
};

const wineEnv = resolve(import.meta.dirname, "../../scripts/wine-env.sh");

let server: ChildProcess | undefined;
let root = "";

function makeFixture(): { root: string; bytes: number } {
  const bytes = Object.values(fixture).reduce((sum, size) => sum + size, 0);
  return { root: writeTree("dorvane-e2e-", fixture), bytes };
}

function waitForAddress(child: ChildProcess): Promise<string> {
  return new Promise((resolvePromise, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`no address printed within 20 s:\n${out}`)), 20_000);
    child.stdout?.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      const match = /http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolvePromise(match[0]);
      }
    });
    child.stderr?.on("data", (chunk: Buffer) => process.stderr.write(chunk));
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`dorvane --serve exited with ${code} before printing its address:\n${out}`));
    });
  });
}

export default async function setup(project: TestProject) {
  const binary = resolve(process.env.DORVANE_BIN ?? "../build/debug/host/dorvane");
  const made = makeFixture();
  root = made.root;
  // The server's trash lives in a folder of the test's own, never in the user's.
  const trashHome = mkdtempSync(join(tmpdir(), "dorvane-e2e-data-"));
  const homeRoot = writeTree("dorvane-e2e-home-", { "home.txt": 700 });
  const env: NodeJS.ProcessEnv = { ...process.env, XDG_DATA_HOME: trashHome, HOME: homeRoot };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const hostSystem: HostSystem = binary.endsWith(".exe") ? "windows" : "linux";
  const args = ["--serve", "--port", "0"];
  if (hostSystem === "windows") {
    // Wine's own user profile is the Windows program's home; the prefix keeps the real HOME.
    env.HOME = process.env.HOME;
    env.DORVANE_WINE_DATA = trashHome;
    execFileSync("bash", [wineEnv, "start"], { env, stdio: "inherit" });
    // The script replaces itself with Wine's loader, so the process id is the program's.
    server = spawn("bash", [wineEnv, "run", binary, ...args], { env, stdio: ["ignore", "pipe", "pipe"] });
  } else {
    server = spawn(binary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  }
  const stopWine = () => {
    if (hostSystem === "windows") execFileSync("bash", [wineEnv, "stop"], { env, stdio: "inherit" });
  };
  let address: string;
  try {
    address = await waitForAddress(server);
  } catch (error) {
    if (server.exitCode === null) server.kill("SIGTERM");
    stopWine();
    throw error;
  }
  project.provide("address", address);
  project.provide("serverPid", server.pid ?? 0);
  project.provide("fixtureRoot", made.root);
  project.provide("fixtureBytes", made.bytes);
  project.provide("trashHome", trashHome);
  project.provide("homeRoot", homeRoot);
  project.provide("hostSystem", hostSystem);

  return async () => {
    if (server?.pid && server.exitCode === null) {
      const exited = new Promise((r) => server?.once("exit", r));
      process.kill(server.pid, "SIGTERM");
      await exited;
    }
    stopWine();
    rmSync(root, { recursive: true, force: true });
    rmSync(trashHome, { recursive: true, force: true });
    rmSync(homeRoot, { recursive: true, force: true });
  };
}
