// How the settings dialog's texts become scan settings, and back.

// Empty text means unlimited; otherwise the leading base-10 integer of the text, kept as typed
// even when it is 0 or negative (the host answers such a depth itself). Text without a leading
// integer cannot come from a number field; it also means unlimited rather than a NaN sent on.
export function parseMaxDepth(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

export function maxDepthText(depth: number | null): string {
  return depth === null ? "" : String(depth);
}

// One pattern per line. Lines that are empty or only white space are dropped; the others are
// kept exactly as typed, spaces included, since a pattern may mean them.
export function parseExcludePatterns(text: string): string[] {
  return text.split(/\r\n|\r|\n/).filter((line) => line.trim() !== "");
}

export function excludePatternsText(patterns: readonly string[]): string {
  return patterns.join("\n");
}
