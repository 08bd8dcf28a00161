// What the window's web view may do, as plain functions so that they are tested without a
// display: which addresses count as our own page, which links are handed to the system, and the
// script added to every page the view loads.
//
// Thread-safety: all functions are pure.
#pragma once

#include <string_view>

namespace dorvane::host {

// Our page is served under this scheme and host, e.g. "dorvane://app/index.html".
inline constexpr std::string_view page_scheme = "dorvane";
inline constexpr std::string_view page_origin = "dorvane://app";
inline constexpr std::string_view page_start_uri = "dorvane://app/index.html";

// Names of the script-message handlers the page (and the script below) post to.
inline constexpr std::string_view command_handler_name = "dorvane";
inline constexpr std::string_view open_link_handler_name = "dorvane_open";

// Whether navigating the view to `uri` keeps it on our page (same scheme and host).
[[nodiscard]] bool is_own_page_uri(std::string_view uri);

// Whether `uri` may be handed to the system's default handler: it must match
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ (so never file:, javascript:, data: or ours).
[[nodiscard]] bool is_openable_link(std::string_view uri);

// Added at document start of every page: once the document is ready, a click on a link with a
// non-empty http(s)/mailto/tel address and target "_blank" is cancelled and the address is
// posted to the open-link handler; every other click keeps its default. Files dragged over or
// dropped on the page are refused, so a drop changes nothing.
extern const char* const injected_script;

} // namespace dorvane::host
