/*
 * Decides by address text alone what counts as our page and what may leave it, and holds the
 * script that reports link clicks to the window.
 */
#include "webview_policy.hpp"

#include <regex>
#include <string>

namespace dorvane::host {

bool is_own_page_uri(std::string_view uri) {
    if (!uri.starts_with(page_origin))
        return false;
    const auto rest = uri.substr(page_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_openable_link(std::string_view uri) {
    // Compiled once, on the first call. At least two characters must follow the prefix: "tel:1"
    // fails, "tel:12" passes.
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(uri.begin(), uri.end(), pattern);
}

const char* const injected_script = R"js((function () {
  "use strict";
  var openable = /^(https?:\/\/|mailto:|tel:)/;
  function onClick(event) {
    var el = event.target;
    while (el && !(el.tagName && el.tagName.toLowerCase() === "a")) el = el.parentElement;
    if (!el) return;
    var href = el.href;
    if (href && openable.test(href) && el.target === "_blank") {
      event.preventDefault();
      window.webkit.messageHandlers.dorvane_open.postMessage(href);
    }
  }
  function refuseDrop(event) { event.preventDefault(); }
  window.addEventListener("dragover", refuseDrop, true);
  window.addEventListener("drop", refuseDrop, true);
  function listen() { document.body.addEventListener("click", onClick); }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", listen);
  else listen();
})();
)js";

} // namespace dorvane::host
