#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessivar {

// Keeps what an unusable configuration file holds under a free name beside it
// ("config.json.invalid", then "config.json.invalid.1" and so on), so that no later write of the
// configuration loses what the user wrote. A name that already holds exactly `content` is taken
// again instead of filling the folder with copies on every start. Without `content` (the file
// could not be read) the file gets a second name through a hard link. Returns the name; throws
// std::system_error when nothing could be kept.
std::filesystem::path keep_config_aside(const std::filesystem::path& path,
                                        const std::optional<std::string>& content);

}  // namespace tessivar
