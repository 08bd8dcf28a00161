// Compact JSON writing of the records the host answers. Hand-written because children lists
// of a hundred thousand nodes are answered often; keys come in their fixed order, absent values
// are null, every unsigned 64-bit value is exact, strings are escaped per RFC 8259.
#pragma once

#include "dorvane/app/state.hpp"
#include "dorvane/scanner/tree.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dorvane::app::wire {

void write_string(std::string& out, std::string_view text);
void write_u64(std::string& out, std::uint64_t value);
void write_node_info(std::string& out, const scanner::NodeInfo& info);
void write_node_infos(std::string& out, std::span<const scanner::NodeInfo> infos);
// The records of the direct children of `folder`, whose path text is `folder_path`, written
// straight from the tree: the same text as write_node_infos(node_children(...)) without copying
// the children into records first.
void write_children(std::string& out, const scanner::ScanNode& folder,
                    std::string_view folder_path);
void write_scan_status(std::string& out, const ScanStatus& status);

} // namespace dorvane::app::wire
