#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessivar {

#ifdef _WIN32
inline constexpr char PATH_SEPARATOR = '\\';
#else
inline constexpr char PATH_SEPARATOR = '/';
#endif

// The std::filesystem path of a UTF-8 path text, and the UTF-8 text of a path. On Windows a path
// holds UTF-16, which a plain char text would be read into in the system's code page.
std::filesystem::path fs_path(std::string_view utf8);
std::string path_text(const std::filesystem::path& path);

// A path in its normal written form: native separators, no repeated separators, no "."
// components and no trailing separator; ".." components stay. Empty text stays empty.
std::string path_value(std::string_view path);

// `folder` joined with `name`; a folder "." gives `name` alone.
std::string join_path(std::string_view folder, std::string_view name);

// The folder of `src` relative to `root` ("." for a file directly in the root). Both are path
// values.
std::string relative_folder(std::string_view src, std::string_view root);

// Whether path value `path` lies below folder `folder` (itself a path value): "/backup" holds
// "/backup/a.jpg" but not "/backup2/a.jpg" nor itself; "." holds every relative path.
bool path_inside(std::string_view path, std::string_view folder);

// The final component of a path value, and the part before it ("." when there is none).
std::string_view base_name(std::string_view path);
std::string parent_folder(std::string_view path);
// The same part, as a view of `path` (or of a constant, for "." and the root).
std::string_view parent_folder_view(std::string_view path);

// The destination root as the state's output records name it: absolute, with the links of the
// part that exists resolved (a destination that does not exist yet resolves as far as it can).
std::string resolved_folder(const std::string& dest_root);

}  // namespace tessivar
