/*
 * Turns a configuration file into a ConfigReading that holds either the object or the reason it
 * cannot be used. read_config fetches the bytes through read_regular_file, then checks for a
 * byte-order mark, for excess nesting, for valid JSON and for an object at the top, and the first
 * check to fail ends the reading through unusable. Once the bytes have been read, every returned
 * result carries them as content, so the text of a rejected file is still at hand.
 */
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "engine/fs/file_io.h"
#include "engine/settings/config.h"

namespace fs = std::filesystem;

namespace tessivar {

namespace {

// "[Errno 13] Permission denied", without the path: the caller names the file.
std::string errno_text(int error_number) {
    return "[Errno " + std::to_string(error_number) + "] " +
           std::generic_category().message(error_number);
}

// Leaving out `content` marks a file whose bytes could not be read, which differs from an empty
// file, where the content is present but has no characters.
ConfigReading unusable(std::string problem, std::optional<std::string> content = std::nullopt) {
    return {std::nullopt, std::move(problem), std::move(content)};
}

bool starts_with_byte_order_mark(const std::string& text) {
    return text.size() >= 3 && text.compare(0, 3, "\xef\xbb\xbf") == 0;
}

// The whole content of a regular file; otherwise nothing, and why in `failure`. A pipe put in
// the file's place does not block the open.
std::optional<std::string> read_regular_file(const fs::path& path, std::string& failure) {
    OpenFile file;
    FileStatus status;
    int error = file.open(path.string(), OpenFor::reading);
    // The status is asked of the open handle rather than the path, so the kind checked below
    // belongs to the very file that is read.
    if (error == 0) error = file_system().status_of(file.get(), status);
    if (error != 0) {
        failure = errno_text(error);
        return std::nullopt;
    }
    if (status.kind == FileKind::folder) {
        failure = errno_text(EISDIR);
        return std::nullopt;
    }
    if (status.kind != FileKind::regular) {
        failure = "non è un file regolare";
        return std::nullopt;
    }
    std::string text;
    std::array<char, 16384> block{};
    for (;;) {
        const std::int64_t got = read_some(file.get(), block.data(), block.size());
        if (got == 0) return text;
        if (got < 0) {
            // A negative count carries the error number with its sign turned; text read up to then
            // is dropped rather than returned as a partial file.
            failure = errno_text(static_cast<int>(-got));
            return std::nullopt;
        }
        text.append(block.data(), static_cast<std::size_t>(got));
    }
}

}  // namespace

// A single pass with a depth counter, so the check itself does not recurse. With `max_depth` 1,
// {"a":"[["} gives false because the brackets are inside a string, while {"a":[]} reaches depth 2
// and gives true.
bool nests_deeper_than(std::string_view json_text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : json_text) {
        if (in_string) {
            if (escaped) {
                // The character after a backslash is skipped whatever it is, so an escaped quote
                // does not end the string and the second of two backslashes does not escape the
                // quote after it.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                // Exactly `max_depth` levels still pass; with a limit of 64 the 65th open bracket
                // is the first refused.
                if (++depth > max_depth) return true;
                break;
            case ']':
            case '}':
                // Stray closing brackets must not buy room for deeper nesting after them.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

ConfigReading read_config(const fs::path& path) {
    std::string failure;
    std::optional<std::string> text = read_regular_file(path, failure);
    if (!text) return unusable(std::move(failure));

    // A byte-order mark is not JSON, although the parser would skip it.
    if (starts_with_byte_order_mark(*text)) {
        return unusable("inizia con un byte-order mark UTF-8", std::move(text));
    }
    if (nests_deeper_than(*text, MAX_CONFIG_NESTING)) {
        return unusable("annidamento oltre " + std::to_string(MAX_CONFIG_NESTING) + " livelli",
                        std::move(text));
    }
    ConfigRecord record;
    try {
        // An empty file passes the checks above and is refused here, since the parser throws on
        // empty input.
        record = ConfigRecord::parse(*text);
    } catch (const nlohmann::ordered_json::exception& parse_failure) {
        return unusable(parse_failure.what(), std::move(text));
    }
    // Texts such as [] or 3 are valid JSON and parse without an exception, so the type needs a
    // check of its own.
    if (!record.is_object()) {
        return unusable(
            std::string("contiene un valore di tipo ") + record.type_name() + ", non un oggetto",
            std::move(text));
    }
    return {std::move(record), {}, std::move(text)};
}

std::optional<ConfigRecord> read_config_file(const fs::path& path) {
    // The reason and the content are dropped here; a caller that needs either has to use
    // read_config.
    return read_config(path).record;
}

}  // namespace tessivar
