import { createSignal } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import { render } from "solid-js/web";
import { displayName, nameParts } from "./displayName";
import { Name } from "./Name";

const plain = (text: string) => ({ text, escaped: false });
const esc = (text: string) => ({ text, escaped: true });

describe("names with text-direction characters", () => {
  it.each([
    { name: "report.pdf", shown: "report.pdf", parts: [plain("report.pdf")] },
    { name: "", shown: "", parts: [] },
    { name: "\u202Egnp.exe", shown: "\\u202Egnp.exe", parts: [esc("\\u202E"), plain("gnp.exe")] },
    {
      name: "/home/\u2067x\u2069/a\u200Eb\u200F",
      shown: "/home/\\u2067x\\u2069/a\\u200Eb\\u200F",
      parts: [plain("/home/"), esc("\\u2067"), plain("x"), esc("\\u2069"), plain("/a"), esc("\\u200E"), plain("b"), esc("\\u200F")],
    },
    // Every control of the set, back to back, each its own part.
    {
      name: "\u202A\u202B\u202C\u202D\u2066\u2068\u061C",
      shown: "\\u202A\\u202B\\u202C\\u202D\\u2066\\u2068\\u061C",
      parts: ["202A", "202B", "202C", "202D", "2066", "2068", "061C"].map((h) => esc(`\\u${h}`)),
    },
    // Right-to-left letters, other invisible characters and astral ones are names, not controls.
    { name: "שלום عربي", shown: "שלום عربي", parts: [plain("שלום عربي")] },
    { name: "a\u200Bb\u200Dc\u2060", shown: "a\u200Bb\u200Dc\u2060", parts: [plain("a\u200Bb\u200Dc\u2060")] },
    { name: "😀\u202E😀", shown: "😀\\u202E😀", parts: [plain("😀"), esc("\\u202E"), plain("😀")] },
    // A name already holding the escape's text keeps it as it is.
    { name: "\\u202E.txt", shown: "\\u202E.txt", parts: [plain("\\u202E.txt")] },
  ])("$shown", ({ name, shown, parts }) => {
    expect(displayName(name)).toBe(shown);
    expect(nameParts(name)).toEqual(parts);
  });
});

describe("<Name>", () => {
  let dispose = () => {};
  afterEach(() => {
    dispose();
    document.body.replaceChildren();
  });

  it("isolates the text and marks each escape", () => {
    const box = document.createElement("p");
    document.body.append(box);
    dispose = render(() => <>Size of <Name text={"\u202Egnp.exe"} /> (3005 bytes)</>, box);
    const bdi = box.querySelector("bdi")!;
    expect(box.textContent).toBe("Size of \\u202Egnp.exe (3005 bytes)");
    expect(bdi.textContent).toBe("\\u202Egnp.exe");
    expect([...bdi.querySelectorAll(".name-escape")].map((e) => e.textContent)).toEqual(["\\u202E"]);
  });

  it("follows a changing text: a plain one rewritten in place, escapes shown and gone again", () => {
    const box = document.createElement("p");
    document.body.append(box);
    const [text, setText] = createSignal("a.txt");
    dispose = render(() => <Name text={text()} />, box);
    const bdi = box.querySelector("bdi")!;
    const node = bdi.firstChild;
    setText("b.txt");
    expect(bdi.textContent).toBe("b.txt");
    expect(bdi.firstChild).toBe(node);
    setText("\u2067x\u2069.txt");
    expect(bdi.textContent).toBe("\\u2067x\\u2069.txt");
    expect(bdi.querySelectorAll(".name-escape")).toHaveLength(2);
    setText("c.txt");
    expect(bdi.textContent).toBe("c.txt");
    expect(bdi.querySelectorAll(".name-escape")).toHaveLength(0);
  });
});
