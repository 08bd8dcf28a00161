import type { NodeInfo } from "../api/types";
import { sizeOf } from "./sizes";

// The groups a file's extension falls into when the charts colour by file type, in the order
// the legend lists them.
export type TypeGroup = "images" | "video" | "audio" | "archives" | "documents" | "code" | "binaries" | "other";

export interface TypeGroupInfo {
  key: TypeGroup;
  text: string;
  color: string;
}

export const TYPE_GROUPS: readonly TypeGroupInfo[] = [
  { key: "images", text: "Images", color: "#e57373" },
  { key: "video", text: "Video", color: "#ba68c8" },
  { key: "audio", text: "Audio", color: "#4db6ac" },
  { key: "archives", text: "Archives", color: "#ffb74d" },
  { key: "documents", text: "Documents", color: "#fff176" },
  { key: "code", text: "Code", color: "#81c784" },
  { key: "binaries", text: "Executables and libraries", color: "#7986cb" },
  { key: "other", text: "Other", color: "#90a4ae" },
];

// What a folder is drawn in when the colour follows the file type: neutral, so the files stand out.
export const FOLDER_NEUTRAL = "#3d4a5c";

const EXTENSIONS: Record<Exclude<TypeGroup, "other">, string> = {
  images: "jpg jpeg png gif bmp tif tiff webp heic heif svg ico raw cr2 nef arw dng psd xcf avif jxl",
  video: "mp4 mkv avi mov wmv flv webm m4v mpg mpeg 3gp ts vob ogv",
  audio: "mp3 flac wav ogg oga opus m4a aac wma aiff ape mid midi",
  archives: "zip tar gz tgz bz2 xz zst 7z rar lz lz4 lzma cab iso img dmg deb rpm apk jar war whl gem snap xpi",
  documents: "pdf doc docx odt ods odp xls xlsx ppt pptx rtf txt md epub mobi djvu csv tex html htm xml json yaml yml log",
  code: "c h cc cpp cxx hpp hh js mjs cjs ts tsx jsx py rb go rs java kt swift cs php pl pm sh bash zsh lua r scala hs ml el vim sql css scss less vue mk cmake",
  binaries: "so a o exe dll dylib bin elf out ko pyc class wasm lib msi sys",
};

const GROUP_OF = new Map<string, TypeGroup>();
for (const [group, list] of Object.entries(EXTENSIONS)) {
  for (const ext of list.split(" ")) GROUP_OF.set(`.${ext}`, group as TypeGroup);
}

const COLOR_OF = new Map(TYPE_GROUPS.map((g) => [g.key, g.color]));

// The extension of a name as the host groups it: from the last dot on, in lower case, unless the
// dot is the name's first or last character; "" for none.
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return "";
  return name.slice(dot).toLowerCase();
}

// The group of an extension as extensionOf writes it (".jpg"); unknown ones are "other". Shared
// libraries with a version suffix ("libc.so.6") are found by their name in groupOfName.
export function groupOfExtension(extension: string): TypeGroup {
  return GROUP_OF.get(extension) ?? "other";
}

export function groupOfName(name: string): TypeGroup {
  const group = groupOfExtension(extensionOf(name));
  if (group === "other" && /\.so(\.\d+)+$/.test(name)) return "binaries";
  return group;
}

export function groupColor(group: TypeGroup): string {
  return COLOR_OF.get(group) ?? "#90a4ae";
}

// "growth": by the change since an earlier scan, which only the treemap draws (./changes); any
// other chart shows the kinds then.
export type ColourMode = "kind" | "type" | "growth";

// The fill of a node under a colour mode: by kind, the node kind's colour; by type, folders are
// neutral and everything else takes its extension group's colour.
export function fillFor(node: NodeInfo, mode: ColourMode, byKind: (type: string) => string): string {
  if (mode !== "type") return byKind(node.node_type);
  if (node.node_type === "Directory") return FOLDER_NEUTRAL;
  return groupColor(groupOfName(node.name));
}

export interface TypeStat {
  extension: string;
  size: number;
  // The files' disk usage; absent from an older host.
  allocated?: number;
  count: number;
}

export interface GroupTotal extends TypeGroupInfo {
  size: number;
  count: number;
}

// The legend's rows: the totals of the type table summed per group (`size` in the page's
// measure), in the groups' fixed order, groups with no file left out.
export function groupTotals(stats: readonly TypeStat[]): GroupTotal[] {
  const totals = new Map<TypeGroup, { size: number; count: number }>();
  for (const s of stats) {
    const group = groupOfExtension(s.extension);
    const t = totals.get(group) ?? { size: 0, count: 0 };
    t.size += sizeOf(s);
    t.count += s.count;
    totals.set(group, t);
  }
  return TYPE_GROUPS.flatMap((g) => {
    const t = totals.get(g.key);
    return t ? [{ ...g, ...t }] : [];
  });
}
