import { For } from "solid-js";
import { nameParts } from "./displayName";

// A name or path as markup: isolated from the text around it (<bdi>), its direction controls
// shown as marked escapes (see displayName.ts).
export function Name(props: { text: string }) {
  return (
    <bdi class="shown-name">
      <For each={nameParts(props.text)}>
        {(part) =>
          part.escaped ? (
            <span class="name-escape" title="Invisible text-direction character">
              {part.text}
            </span>
          ) : (
            part.text
          )
        }
      </For>
    </bdi>
  );
}
