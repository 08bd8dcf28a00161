// Values fixed when the page is built for a platform. This build targets Linux, where the natural
// folder to offer first is the file-system root. The page never asks the host for it.
export const DEFAULT_SCAN_PATH = "/";
