// Records the page reads from the host's answers. Only the fields the page uses are declared;
// the host may send more.

export type NodeType = "Directory" | "File" | "Symlink" | "Junction";

export interface NodeInfo {
  name: string;
  path: string;
  // Bytes of contents (apparent size), and bytes taken on disk (folders: with everything below
  // them, a file with several names counted once). The page shows one of them: ../lib/sizes.
  size: number;
  allocated: number;
  // Kept open: an unknown kind from a newer host must still draw (in the fallback colour).
  node_type: NodeType | (string & {});
  child_count: number;
  item_count: number;
  // Seconds since the Unix epoch; 0 or null when unknown.
  last_modified: number | null;
  // Opaque text naming the item itself, read when the record was answered; sent back with the
  // path to a clean-up so that the host moves only this item. Null (or absent, from an older
  // host) when the host could not tell.
  identity?: string | null;
}

export interface ScanStatus {
  is_scanning: boolean;
  has_result: boolean;
  error: string | null;
  current_path: string;
  files_scanned: number;
  bytes_scanned: number;
}

export interface CleanupCandidate {
  path: string;
  size: number;
  category: string;
  description: string;
  // Duplicates only: the path of the copy of the candidate's set that the host keeps. It names
  // the set; the kept copy itself is not among the candidates.
  duplicate_of?: string;
  // As NodeInfo's identity: the item this row was listed for.
  identity?: string | null;
}

// One path the host could not move to the trash, with its reason.
export interface CleanupFailure {
  path: string;
  error: string;
}

export interface CleanupResult {
  removed: number;
  freed: number;
  // Paths that were not moved; absent or empty when every path was.
  failed?: CleanupFailure[];
}

// What a running detection is doing (get_detect_progress). The counts are the current stage's.
export interface DetectProgress {
  is_detecting: boolean;
  path: string | null;
  stage: string | null;
  folders_examined: number;
  files_examined: number;
  bytes_examined: number;
  // Known ahead only by some stages (hashing); null otherwise.
  files_to_examine: number | null;
  // A cancel was asked and the detection is stopping.
  cancelled: boolean;
}

export type CommandName =
  | "start_scan"
  | "scan_status"
  | "get_root_info"
  | "get_node_children"
  | "cancel_scan"
  | "detect_cleanup_candidates"
  | "get_detect_progress"
  | "cancel_detect"
  | "cleanup_selected"
  | "get_type_stats"
  | "export_scan"
  | "import_scan"
  | "compare_scan"
  | "open_in_file_manager"
  | "rescan_folder"
  | "get_identities"
  | "get_node_changes";

// One entry of a comparison (compare_scan), relative to the roots of both scans.
export interface ChangedEntry {
  path: string;
  change: "added" | "removed" | "grown" | "shrunk";
  folder: boolean;
  bytes_before: number;
  bytes_after: number;
  items_before: number;
  items_after: number;
}

// What compare_scan answers: both totals and the largest changes, largest first.
export interface Comparison {
  bytes_before: number;
  bytes_after: number;
  items_before: number;
  items_after: number;
  entries: ChangedEntry[];
}

// What the stores need from the host: one named call, answered with the command's JSON value or
// rejected with the host's error value. `callCommand` of ./client is the real one; tests pass a
// fake so they decide when and how every call settles.
export type CommandClient = (name: CommandName, args?: Record<string, unknown>) => Promise<unknown>;

// The page shows a rejection as the plain text conversion of whatever the host rejected with;
// the transports already reject with the host's error string, which this keeps unchanged.
export function errorText(reason: unknown): string {
  return String(reason);
}
