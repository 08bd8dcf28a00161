/*
 * Turns parsed JSON arguments into scan options, or into a text saying what is wrong with them.
 * read_scan_options picks the object or the array form, and both forms read their fields in a
 * fixed order through the same small readers. The first failure is passed up unchanged, so the
 * order of the reads decides which problem the caller sees. Wrong types are worded through
 * invalid_type and describe, which keeps the reasons alike whichever reader finds them.
 */
#include "reading.hpp"

#include "dorvane/app/wire.hpp"

#include <array>
#include <charconv>
#include <optional>

namespace dorvane::app::reading {
namespace {

// Used both for a value of the wrong type and for an array of the wrong length.
constexpr std::string_view options_name = "struct ScanOptions";

// Positional digits that read back as `v`, with a decimal point even for whole values, so a
// float is never mistaken for an integer in a reason.
std::string describe_float(double v) {
    std::array<char, 400> buf; // enough for any finite double written positionally
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    std::string text(buf.data(), ec == std::errc() ? end : buf.data());
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::expected<bool, std::string> read_bool(const Json& value) {
    if (!value.is_boolean())
        return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

// Absent or null: no limit. A negative integer is a value outside the range, a float (which is
// also what an integer beyond 2^64-1 becomes) is a value of the wrong type.
std::expected<std::optional<std::uint64_t>, std::string> read_max_depth(const Json* value) {
    // A null pointer is an absent key and a JSON null is one that was written; both mean no limit.
    if (value == nullptr || value->is_null())
        return std::nullopt;
    // Must come before the test below, since the library's is_number_integer() is true for
    // unsigned numbers as well, and reading one above 2^63-1 as signed would not keep its value.
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        auto v = value->get<std::int64_t>();
        if (v >= 0)
            return static_cast<std::uint64_t>(v); // "-0"
        return std::unexpected("invalid value: " + describe(*value) + ", expected u64");
    }
    return std::unexpected(invalid_type(*value, "u64"));
}

// Keeps an absent key (a null pointer) apart from a key whose value is null (a pointer to that
// value). The pointer refers into `object` and is good only as long as that is.
const Json* field(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string missing_field(std::string_view key) {
    return "missing field `" + std::string(key) + "`";
}

std::expected<scanner::ScanOptions, std::string> read_options_object(const Json& object) {
    scanner::ScanOptions options;
    const Json* root = field(object, "root");
    // A required key is tested for presence before its type, as absence and a wrong type have
    // different reasons.
    if (!root)
        return std::unexpected(missing_field("root"));
    auto root_text = read_string(*root);
    if (!root_text)
        return std::unexpected(root_text.error());
    options.root = std::move(*root_text);

    const Json* follow = field(object, "follow_symlinks");
    if (!follow)
        return std::unexpected(missing_field("follow_symlinks"));
    auto follow_value = read_bool(*follow);
    if (!follow_value)
        return std::unexpected(follow_value.error());
    options.follow_symlinks = *follow_value;

    // The result of field() goes in untested, because read_max_depth takes a null pointer as no
    // limit.
    auto depth = read_max_depth(field(object, "max_depth"));
    if (!depth)
        return std::unexpected(depth.error());
    options.max_depth = *depth;

    const Json* patterns = field(object, "exclude_patterns");
    if (!patterns)
        return std::unexpected(missing_field("exclude_patterns"));
    auto pattern_list = read_strings(*patterns);
    if (!pattern_list)
        return std::unexpected(pattern_list.error());
    options.exclude_patterns = std::move(*pattern_list);

    // Added later than the others, so absent (or null) keeps the meaning every older call had.
    if (const Json* one = field(object, "one_file_system"); one && !one->is_null()) {
        auto value = read_bool(*one);
        if (!value)
            return std::unexpected(value.error());
        options.one_file_system = *value;
    }
    return options;
}

std::expected<scanner::ScanOptions, std::string> read_options_array(const Json& array) {
    // Checked before any element is read, since indexing a const array past its end is not caught
    // by the library. The positional form has no place for one_file_system, which keeps its
    // default.
    if (array.size() != 4)
        return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected " +
                               std::string(options_name) + " with 4 elements");
    scanner::ScanOptions options;
    auto root = read_string(array[0]);
    if (!root)
        return std::unexpected(root.error());
    options.root = std::move(*root);
    auto follow = read_bool(array[1]);
    if (!follow)
        return std::unexpected(follow.error());
    options.follow_symlinks = *follow;
    // This pointer is never null, so in the array form no limit has to be written as a JSON null.
    auto depth = read_max_depth(&array[2]);
    if (!depth)
        return std::unexpected(depth.error());
    options.max_depth = *depth;
    auto patterns = read_strings(array[3]);
    if (!patterns)
        return std::unexpected(patterns.error());
    options.exclude_patterns = std::move(*patterns);
    return options;
}

} // namespace

// The number cases follow how the library stores the value: 5 is unsigned, -1 is a signed integer
// and 1.5 a float.
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + describe_float(value.get<double>()) + "`";
    case Json::value_t::string: {
        std::string text = "string ";
        // Appends to the text begun above; get_ref reads the stored string in place without
        // copying it.
        wire::write_string(text, value.get_ref<const std::string&>());
        return text;
    }
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value"; // binary and discarded values never come out of the text parser
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> read_string(const Json& value) {
    if (!value.is_string())
        return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<std::vector<std::string>, std::string> read_strings(const Json& value) {
    if (!value.is_array())
        return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const Json& element : value) {
        // The first element that is not a string ends the reading, and its reason is answered
        // without its position: ["a", 5] gives "invalid type: integer `5`, expected a string".
        auto text = read_string(element);
        if (!text)
            return std::unexpected(text.error());
        texts.push_back(std::move(*text));
    }
    return texts;
}

// A value that is neither form is refused by its type: 5 gives "invalid type: integer `5`,
// expected struct ScanOptions".
std::expected<scanner::ScanOptions, std::string> read_scan_options(const Json& value) {
    if (value.is_object())
        return read_options_object(value);
    if (value.is_array())
        return read_options_array(value);
    return std::unexpected(invalid_type(value, options_name));
}

} // namespace dorvane::app::reading
