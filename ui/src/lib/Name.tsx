import { For } from "solid-js";
import { hasDirectionControl, nameParts } from "./displayName";

// A name or path as markup: isolated from the text around it (<bdi>), its direction controls
// shown as marked escapes (see displayName.ts). A text without them, nearly every one, is a
// single text node that a new text rewrites in place: the report's rows take a new name each
// time a scroll moves them on, and rebuilding the parts would make and drop nodes per row.
export function Name(props: { text: string }) {
  return (
    <bdi class="shown-name">
      {hasDirectionControl(props.text) ? (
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
      ) : (
        props.text
      )}
    </bdi>
  );
}
