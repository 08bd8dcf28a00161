import type { NodeInfo } from "../api/types";
import { extensionOf, groupOfName, TYPE_GROUPS } from "./filetypes";
import { formatPercent, formatSize } from "./format";
import { sizeOf } from "./sizes";

// Text placed into markup built as a string: names are the user's and may hold markup.
export function escapeMarkup(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${String(c.charCodeAt(0))};`);
}

// Advance of a character at font size 1, on the wide side so that an estimate never falls short:
// Latin letters and digits about 0.6, anything else (CJK, emoji, wide symbols) a full em.
function advance(code: number): number {
  return code < 0x250 ? 0.62 : 1;
}

// `text` cut so its estimated width at `fontSize` stays within `width`, with an ellipsis when
// cut; "" when not even one character and the ellipsis fit. Cuts by code point, never inside a
// surrogate pair.
export function fitText(text: string, width: number, fontSize: number): string {
  const budget = width / fontSize;
  const ELLIPSIS = 1;
  let used = 0;
  let fits = 0; // code units that fit with room left for the ellipsis
  let i = 0;
  for (const ch of text) {
    used += advance(ch.codePointAt(0) ?? 0);
    if (used > budget) return fits === 0 ? "" : `${text.slice(0, fits)}…`;
    i += ch.length;
    if (used + ELLIPSIS <= budget) fits = i;
  }
  return text;
}

// The kind of a node in words for its tooltip: "Folder", or the file's extension and group.
export function kindText(node: NodeInfo): string {
  switch (node.node_type) {
    case "Directory":
      return "Folder";
    case "Symlink":
      return "Symbolic link";
    case "Junction":
      return "Junction";
    default: {
      const ext = extensionOf(node.name);
      const group = TYPE_GROUPS.find((g) => g.key === groupOfName(node.name))?.text ?? "Other";
      return ext ? `${ext} file · ${group}` : `File · ${group}`;
    }
  }
}

export interface TipLines {
  title: string;
  lines: string[];
}

// What a tooltip says about `node` inside a folder of `whole` bytes.
export function nodeTip(node: NodeInfo, whole: number): TipLines {
  const items = node.item_count === 1 ? "1 item" : `${String(node.item_count)} items`;
  return {
    title: node.name,
    lines: [
      `${formatSize(sizeOf(node))} · ${formatPercent(sizeOf(node), whole)} of this folder`,
      `${items} · ${kindText(node)}`,
    ],
  };
}

// The text of a segment that stands for `count` children too thin to draw on their own.
export function smallItemsText(count: number): string {
  return count === 1 ? "1 small item" : `${String(count)} small items`;
}

// Dark text on the light fills, light text on the dark ones.
export function inkFor(fill: string): string {
  const n = Number.parseInt(fill.slice(1), 16);
  const lum = 0.299 * ((n >> 16) & 255) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255);
  return lum > 140 ? "#10131a" : "#e8eaf0";
}
