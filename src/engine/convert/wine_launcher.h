#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessivar {

// Where the converter is installed on this system when it is not Windows: on Linux the
// standard Windows locations inside the Wine prefix, on macOS the application bundle.
std::vector<std::string> converter_locations_outside_windows();

// Whether `converter` names a Windows program (".exe", any case) that this system can only run
// through Wine. Always false on Windows itself.
bool runs_through_wine(std::string_view converter);

// The Wine prefix in use: $WINEPREFIX, or ~/.wine.
std::string wine_prefix();

// The absolute path of `program` in one of PATH's folders, or nothing.
std::optional<std::string> find_on_path(std::string_view program);

// Whether a Windows program can open a file by this name: no character that Windows forbids in
// names, no trailing dot or space, no device name such as "NUL" or "com1.cr2".
bool windows_can_name(std::string_view name);

// Where Wine's drives lead on this system, and the Windows path of a Unix path through them.
class WinePathMap {
public:
    // Drive letters with the absolute Unix folder each one maps.
    explicit WinePathMap(std::vector<std::pair<char, std::string>> drives);

    // The drives of a prefix's "dosdevices" folder; Wine's own default (Z: maps "/") when the
    // prefix has none yet.
    static WinePathMap of_prefix(const std::string& prefix);

    // The Windows path of `unix_path` (made absolute against the working directory, with ".."
    // taken as the file system does) through the drive with the deepest root holding it; nothing
    // when no drive does.
    std::optional<std::string> windows_path(const std::string& unix_path) const;

private:
    std::vector<std::pair<char, std::string>> drives_;
};

// Wine for the length of one job: its server is kept running so that only the first conversion
// pays Wine's start, and the path mapping is read once.
class WineSession {
public:
    // Nothing when no `wine` is on PATH.
    static std::optional<WineSession> start();

    // The program and arguments that run `converter` with `options`, "-d", `out_folder` and
    // `source` through Wine, the two paths handed over as Windows paths. Throws
    // std::runtime_error when no Wine drive holds one of them.
    std::vector<std::string> command(const std::string& converter,
                                     const std::vector<std::string>& options,
                                     const std::string& out_folder,
                                     const std::string& source) const;

private:
    WineSession(std::vector<std::string> launcher, WinePathMap paths);

    std::vector<std::string> launcher_;  // program and leading arguments that start `wine`
    WinePathMap paths_;
};

}  // namespace tessivar
