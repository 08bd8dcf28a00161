const UNITS = ["B", "KB", "MB", "GB", "TB", "PB"] as const;

// Byte count as display text: "0 B", "1.5 KB", "953.67 MB".
//
// The unit is chosen from the unrounded value and never carried after rounding, so 1 048 575
// bytes read "1024 KB". Counts above the petabyte range stay in PB ("16384 PB" for 2^64 bytes)
// rather than running out of units.
//
// Sizes arrive as JSON numbers, so a count above 2^53 has already lost its low bits before it
// gets here; at two decimals of PB that loss is far below what the text can show.
export function formatSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  const k = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1);
  const value = Math.round((bytes / 1024 ** k) * 100) / 100;
  // String() of a number already gives its shortest form: 1.5, 2, 953.67.
  return `${String(value)} ${UNITS[k]}`;
}

// A change in bytes with its sign, e.g. "+1.2 MB" or "-30 B".
export function signedSize(before: number, after: number): string {
  return `${after >= before ? "+" : "-"}${formatSize(Math.abs(after - before))}`;
}

const TYPE_COLORS: Record<string, string> = {
  Directory: "#4fc3f7",
  File: "#81c784",
  Symlink: "#ffb74d",
  Junction: "#ce93d8",
};
const OTHER_COLOR = "#90a4ae";

export function colorForType(nodeType: string | null | undefined): string {
  if (nodeType == null || !Object.hasOwn(TYPE_COLORS, nodeType)) return OTHER_COLOR;
  return TYPE_COLORS[nodeType];
}

// `part` as a percentage of `whole` with one decimal, halves rounded up: "12.5%", "100.0%".
// A whole of 0 counts as 1, so an empty scan still reads "0.0%". A share that is not nothing but
// below a tenth of a percent reads "<0.1%": in a folder of thousands of small files "0.0%" on
// every row would say they hold nothing.
//
// Worked in integers: tenths = ⌊(2000·part + whole) ÷ 2·whole⌋ is the exact half-up rounding of
// 1000·part ÷ whole, which floating point would get wrong where the quotient lands a hair below
// a half (and 1000·part passes 2^53 for parts of a few terabytes).
export function formatPercent(part: number, whole: number): string {
  const p = toCount(part);
  const w = toCount(whole) || 1n;
  if (p > 0n && 1000n * p < w) return "<0.1%";
  const tenths = (2000n * p + w) / (2n * w);
  return `${String(tenths / 10n)}.${String(tenths % 10n)}%`;
}

function toCount(n: number): bigint {
  return Number.isFinite(n) && n > 0 ? BigInt(Math.trunc(n)) : 0n;
}

// Counts with the digit grouping of the page's locale: "165,819" in English, "165 819" in French.
const countFormat = new Intl.NumberFormat();

export function formatCount(n: number): string {
  return countFormat.format(n);
}

// A count with its noun in the right number: "1 item", "2 items", "1,024 files". English only
// needs the one rule; the plural defaults to the singular plus "s".
export function plural(n: number, singular: string, pluralForm = `${singular}s`): string {
  return `${formatCount(n)} ${n === 1 ? singular : pluralForm}`;
}
