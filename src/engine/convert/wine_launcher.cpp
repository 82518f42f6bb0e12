/*
 * Prepares the running of a Windows converter through Wine: it finds the programs, sets up their
 * environment and rewrites Unix paths as drive-letter paths. WineSession::start gathers what stays
 * the same for a job, namely the launcher words and the drive map read from the prefix, and
 * command() combines them with the paths of one conversion. The environment is read while the
 * session starts, so later changes to PATH or WINEPREFIX do not alter its launcher or map.
 * WinePathMap compares paths as text, which is why both drive roots and incoming paths are first
 * brought to one absolute form.
 */
#include "engine/convert/wine_launcher.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "engine/fs/file_system.h"
#include "engine/process/child_process.h"

namespace tessivar {

namespace {

// How long Wine's server outlives the last Windows program, in seconds. A job keeps it busy;
// when the job ends it goes by itself, so nothing the user runs in the same prefix is ended,
// and a runner that was killed leaves nothing behind for long.
constexpr const char* SERVER_PERSISTENCE = "-p60";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes must match first, since std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_executable_file(const std::string& path) {
    FileStatus status;
    // The kind is tested as well as the permission, because a folder also passes access() with
    // X_OK when it may be entered.
    if (file_system().status(path, status, true) != 0 || status.kind != FileKind::regular) {
        return false;
    }
#ifdef _WIN32
    return true;
#else
    return ::access(path.c_str(), X_OK) == 0;
#endif
}

std::string working_directory() {
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    // The current folder may have been deleted or be unreadable; the root then stands in so that
    // callers still get an absolute path.
    return error ? std::string("/") : cwd.string();
}

// "/a//b/./c/" as "/a/b/c"; ".." components are kept.
std::string without_dots_and_repeats(const std::string& absolute) {
    std::string clean;
    std::size_t pos = 0;
    while (pos < absolute.size()) {
        const std::size_t end = std::min(absolute.find('/', pos), absolute.size());
        const std::string_view part(absolute.data() + pos, end - pos);
        if (!part.empty() && part != ".") {
            clean += '/';
            clean += part;
        }
        pos = end + 1;
    }
    return clean.empty() ? std::string("/") : clean;
}

bool has_dot_dot(const std::string& path) {
    // Just whole components count: "/a/../b" matches, while "/a..b" does not.
    return path == ".." || path.starts_with("../") || path.ends_with("/..") ||
           path.find("/../") != std::string::npos;
}

// The absolute form of `path` in which ".." means what it means to the file system: the parent
// of where a link leads, not the folder that holds the link. Windows would cut ".." off the text.
std::string absolute_path(const std::string& path) {
    std::string absolute =
        without_dots_and_repeats(path.starts_with('/') ? path : working_directory() + "/" + path);
    // Without ".." the text is already unambiguous, so links in it are left unresolved and the
    // path need not exist.
    if (!has_dot_dot(absolute)) return absolute;
    const auto cut = absolute.rfind('/');
    const std::string last = absolute.substr(cut + 1);
    // The last component is left out of the resolving unless it is "..", so an output that does
    // not exist yet still works and a final link keeps its own name. For "/a/link/../x.dng" the
    // folder resolved is "/a/link/..".
    const std::string folder =
        last == ".." ? absolute : absolute.substr(0, std::max<std::size_t>(cut, 1));
    std::error_code error;
    if (const auto resolved = std::filesystem::canonical(folder, error); !error) {
        const std::string base = resolved.string();
        if (last == "..") return base;
        return base == "/" ? "/" + last : base + "/" + last;
    }
    // A folder that does not exist yet: the text is all there is.
    std::vector<std::string> parts;
    std::size_t pos = 1;
    while (pos <= absolute.size()) {
        const std::size_t end = std::min(absolute.find('/', pos), absolute.size());
        std::string part = absolute.substr(pos, end - pos);
        if (part == "..") {
            // At the root ".." has nothing to remove and is dropped, so "/a/../../b" becomes "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty()) {
            parts.push_back(std::move(part));
        }
        pos = end + 1;
    }
    std::string clean;
    for (const auto& part : parts)
        clean += "/" + part;
    return clean.empty() ? std::string("/") : clean;
}

bool locale_is_utf8() {
    // The order is that of POSIX: the first variable that is set and not empty decides alone. With
    // LC_ALL=C and LANG=en_US.UTF-8 the answer is false.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string lower(value);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return false;
}

// `wine`, with the environment it needs: Wine's own diagnostics off (they would fill every
// failure's note), and arguments read as UTF-8, the encoding in which they are handed over.
std::vector<std::string> wine_launcher(const std::string& wine) {
    std::vector<std::string> settings;
    const char* debug = std::getenv("WINEDEBUG");
    // A value the user has set is respected, so Wine's diagnostics can still be turned on from
    // outside.
    if (debug == nullptr || *debug == '\0') settings.emplace_back("WINEDEBUG=-all");
    if (!locale_is_utf8()) settings.emplace_back("LC_ALL=C.UTF-8");
    const auto env = find_on_path("env");
    // The settings travel as arguments of env, giving for example {"/usr/bin/env",
    // "WINEDEBUG=-all", "/usr/bin/wine"}, so this process's own environment is untouched. Without
    // env, wine runs with the environment as it is.
    if (settings.empty() || !env) return {wine};
    std::vector<std::string> launcher{*env};
    launcher.insert(launcher.end(), settings.begin(), settings.end());
    launcher.push_back(wine);
    return launcher;
}

void keep_server_running() {
    const auto server = find_on_path("wineserver");
    if (!server) return;
    // It fails when a server already runs for the prefix: that one serves the job then.
    ProcessLimits limits;
    // Bounds the wait, so that a server command that hangs cannot hold up the start of the job for
    // good.
    limits.time_limit_seconds = 10.0;
    try {
        run_process(*server, {SERVER_PERSISTENCE}, limits);
    } catch (const std::system_error&) {
        // Not started: each conversion starts a server of its own then.
    }
}

}  // namespace

std::vector<std::string> converter_locations_outside_windows() {
#if defined(__APPLE__)
    return {"/Applications/Adobe DNG Converter.app/Contents/MacOS/Adobe DNG Converter"};
#elif defined(_WIN32)
    return {};
#else
    const std::string drive_c = wine_prefix() + "/drive_c/";
    return {
        drive_c + "Program Files/Adobe/Adobe DNG Converter/Adobe DNG Converter.exe",
        drive_c + "Program Files/Adobe/Adobe DNG Converter.exe",
        drive_c + "Program Files (x86)/Adobe/Adobe DNG Converter/Adobe DNG Converter.exe",
    };
#endif
}

bool runs_through_wine(std::string_view converter) {
#ifdef _WIN32
    (void)converter;
    return false;
#else
    // The length test keeps substr from being given a start that wraps below zero for names
    // shorter than four characters.
    return converter.size() >= 4 &&
           equal_ignoring_case(converter.substr(converter.size() - 4), ".exe");
#endif
}

std::string wine_prefix() {
    // An empty WINEPREFIX counts as unset, as does an empty HOME below; otherwise the prefix would
    // become a path relative to nothing.
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
        return prefix;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
#ifdef _WIN32
        home = "";
#else
        // HOME can be missing, for instance under a service manager; the user database then
        // supplies the home folder.
        const struct passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : "";
#endif
    }
    return std::string(home) + "/.wine";
}

std::optional<std::string> find_on_path(std::string_view program) {
    // A name with a slash is a path already and is checked as it stands, without a search, as a
    // shell does.
    if (program.find('/') != std::string_view::npos) {
        std::string path(program);
        return is_executable_file(path) ? std::optional(path) : std::nullopt;
    }
    const char* path_variable = std::getenv("PATH");
    const std::string folders = path_variable != nullptr ? path_variable : "";
    std::size_t pos = 0;
    // The comparison includes the end so that an empty last entry is visited too: "/bin:" is
    // searched as "/bin" and then the current folder, which is what an empty entry means in PATH.
    while (pos <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', pos), folders.size());
        const std::string folder = folders.substr(pos, end - pos);
        const std::string candidate =
            (folder.empty() ? working_directory() : folder) + "/" + std::string(program);
        if (is_executable_file(candidate)) return candidate;
        pos = end + 1;
    }
    return std::nullopt;
}

bool windows_can_name(std::string_view name) {
    // Windows drops dots and blanks at the end of a name, so such a file would be created or
    // looked up under another name.
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 32 ||
            std::string_view(R"(<>:"/\|?*)").find(c) != std::string_view::npos) {
            return false;
        }
    }
    // Device names are reserved with an extension too, so the part before the first dot is tested:
    // "nul.txt" is refused as "nul", while "COM10" passes because its device part has five
    // characters.
    const std::string_view device = name.substr(0, name.find('.'));
    static constexpr std::array<std::string_view, 4> plain_devices{"CON", "PRN", "AUX", "NUL"};
    for (const auto reserved : plain_devices) {
        if (equal_ignoring_case(device, reserved)) return false;
    }
    const bool numbered_device = device.size() == 4 &&
                                 (equal_ignoring_case(device.substr(0, 3), "COM") ||
                                  equal_ignoring_case(device.substr(0, 3), "LPT")) &&
                                 device[3] >= '1' && device[3] <= '9';
    return !numbered_device;
}

WinePathMap::WinePathMap(std::vector<std::pair<char, std::string>> drives)
    : drives_(std::move(drives)) {
    for (auto& [letter, root] : drives_) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        // windows_path relies on this form: a root without a slash at its end, except "/" itself.
        root = without_dots_and_repeats(root);
    }
}

WinePathMap WinePathMap::of_prefix(const std::string& prefix) {
    const std::filesystem::path devices = std::filesystem::path(prefix) / "dosdevices";
    std::error_code error;
    // With no drive folder to read, the map assumes Wine's usual Z: drive, which leads to the root
    // of the file system.
    if (!std::filesystem::is_directory(devices, error)) return WinePathMap({{'Z', "/"}});
    std::vector<std::pair<char, std::string>> drives;
    for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
        const std::string name = entry.path().filename().string();
        // Takes entries such as "c:" and passes over others such as "com1" or "c::", which are
        // devices and not drives.
        if (name.size() != 2 || name[1] != ':' ||
            !std::isalpha(static_cast<unsigned char>(name[0])))
            continue;
        std::error_code unresolved;
        const auto root = std::filesystem::canonical(entry.path(), unresolved);
        // A drive whose link leads nowhere is left out, since no path could be reached through it.
        if (!unresolved) drives.emplace_back(name[0], root.string());
    }
    return WinePathMap(std::move(drives));
}

std::optional<std::string> WinePathMap::windows_path(const std::string& unix_path) const {
    const std::string absolute = absolute_path(unix_path);
    const std::pair<char, std::string>* best = nullptr;
    for (const auto& drive : drives_) {
        const std::string& root = drive.second;
        // The slash after the root is required so that a root "/mnt/a" does not claim "/mnt/ab/x".
        // Equality is tested before it, so the index stays inside the string.
        const bool holds = root == "/" || absolute == root ||
                           (absolute.starts_with(root) && absolute[root.size()] == '/');
        // The longest root wins. With C: at "/p/drive_c" and Z: at "/", the path
        // "/p/drive_c/in/a.dng" becomes "C:\in\a.dng" and not a path on Z:. Of two equal roots the
        // earlier drive is kept.
        if (holds && (best == nullptr || root.size() > best->second.size())) best = &drive;
    }
    if (best == nullptr) return std::nullopt;
    std::string rest =
        best->second == "/" ? absolute.substr(1) : absolute.substr(best->second.size());
    // The slash between root and rest goes, because the result puts its own backslash after the
    // colon; a path equal to the root gives just "C:\".
    if (rest.starts_with('/')) rest.erase(0, 1);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return std::string{best->first, ':', '\\'} + rest;
}

WineSession::WineSession(std::vector<std::string> launcher, WinePathMap paths)
    : launcher_(std::move(launcher)), paths_(std::move(paths)) {}

std::optional<WineSession> WineSession::start() {
    const auto wine = find_on_path("wine");
    // Without wine there is no session, and no server is started either.
    if (!wine) return std::nullopt;
    keep_server_running();
    return WineSession(wine_launcher(*wine), WinePathMap::of_prefix(wine_prefix()));
}

std::vector<std::string> WineSession::command(const std::string& converter,
                                              const std::vector<std::string>& options,
                                              const std::string& out_folder,
                                              const std::string& source) const {
    auto windows = [this](const std::string& path) {
        auto mapped = paths_.windows_path(path);
        // Passing the Unix path on untranslated would give the converter a name it could misread,
        // so the conversion fails here before anything is started.
        if (!mapped) throw std::runtime_error("no Wine drive leads to '" + path + "'");
        return *mapped;
    };
    std::vector<std::string> command = launcher_;
    command.push_back(converter);
    command.insert(command.end(), options.begin(), options.end());
    // Just these two paths are translated; the converter's own path and the options go over as
    // given. The source comes last, after the folder that belongs to "-d".
    command.insert(command.end(), {"-d", windows(out_folder), windows(source)});
    return command;
}

}  // namespace tessivar
