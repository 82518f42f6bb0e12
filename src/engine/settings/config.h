#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/settings/config_keys.h"

namespace tessivar {

// The configuration record: an insertion-ordered JSON object.
using ConfigRecord = nlohmann::ordered_json;

inline constexpr const char* CONFIG_FILE = "config.json";

#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_ENDING = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_ENDING = "\n";
#endif

// Every key of CONFIG_KEYS with its default, in the table's order.
ConfigRecord make_default_config();
inline const ConfigRecord DEFAULT_CONFIG = make_default_config();

// Replaces the members `base` already has in place and appends the others in `over`'s order.
void merge_config(ConfigRecord& base, const ConfigRecord& over);

// false, null, zero, empty text and empty containers are off; everything else is on.
bool truth_value(const nlohmann::ordered_json& value);

// Truth value of `key`, or `fallback` when the key is absent.
bool setting_on(const ConfigRecord& cfg, const std::string& key, bool fallback);
// The same for a flag of the key table, with the table's default.
bool setting_on(const ConfigRecord& cfg, const SettingKey& key);

// The exact text of "config.json": two-space layout, pure ASCII, no final line break.
std::string format_config(const ConfigRecord& record,
                          std::string_view line_ending = NATIVE_LINE_ENDING);

// Shortest text that reads back to `value`, with a decimal point or an exponent
// (1.0, 0.0001, 1e-05, 1e+16).
std::string format_real(double value);

// Writes the whole record next to `path` under a temporary name, flushes it to disk and renames it
// over `path`. A `path` that is a symbolic link is written through to the file it leads to (which
// need not exist yet), so that the link stays a link. Throws std::system_error (or
// std::runtime_error) on failure; the old file then stays as it was and no temporary file is left
// behind.
void write_config_file(const std::filesystem::path& path, const ConfigRecord& record);

// Deeper nesting is refused before parsing: copying, formatting and freeing such a value recurse
// once per level, and a hand-made file could otherwise exhaust the stack.
inline constexpr int MAX_CONFIG_NESTING = 64;

// What reading a configuration file gave.
struct ConfigReading {
    // The object, when the file can be used.
    std::optional<ConfigRecord> record;
    // Why it cannot be used (the parser's message, for one); empty when `record` holds the object.
    std::string problem;
    // The file's bytes, whenever they could be read.
    std::optional<std::string> content;
};

// Reads the object held by the file. A file that cannot be read, starts with a byte-order mark, is
// not valid JSON, nests deeper than MAX_CONFIG_NESTING or does not hold an object cannot be used.
ConfigReading read_config(const std::filesystem::path& path);

// The object held by the file, or nothing when it cannot be used.
std::optional<ConfigRecord> read_config_file(const std::filesystem::path& path);

// True when arrays and objects in `json_text` nest deeper than `max_depth` levels. Brackets inside
// strings do not count; the text need not be valid JSON.
bool nests_deeper_than(std::string_view json_text, int max_depth);

}  // namespace tessivar
