// Values fixed when the page is built for a platform. The build names its target in
// VITE_DORVANE_PLATFORM ("windows"; anything else, or nothing, is Linux) and Vite writes the
// choice into the bundle, so the page never asks the host for these.
export type Platform = "linux" | "windows";

export const PLATFORM: Platform = import.meta.env.VITE_DORVANE_PLATFORM === "windows" ? "windows" : "linux";

// The natural folder to offer first: the file-system root, on Windows the system drive's.
export const DEFAULT_SCAN_PATH = PLATFORM === "windows" ? "C:\\" : "/";

// What the desktop calls the place removed items go to, as the panel's texts name it.
export const TRASH_NAMES: Readonly<Record<Platform, string>> = {
  linux: "Trash",
  windows: "Recycle Bin",
};

export const TRASH_NAME = TRASH_NAMES[PLATFORM];
