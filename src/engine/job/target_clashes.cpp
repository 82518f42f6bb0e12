#include "engine/job/target_clashes.h"

#include "engine/settings/extensions.h"
#include "engine/util/paths.h"

namespace tessivar {

std::unordered_map<std::string, std::string> find_target_clashes(
    const std::vector<std::string>& files, const CopySettings& settings) {
    // Only DNG outputs can collide: every other kind keeps its own, unique name.
    std::unordered_map<std::string, const std::string*> owners;
    std::unordered_map<std::string, std::string> clashes;
    for (const auto& src : files) {
        const std::string_view name = base_name(src);
        const std::string ext = file_extension(name);
        std::string output;
        if (is_raw(ext)) {
            output = std::string(file_stem(name)) + ".dng";
        } else if (is_dng(ext) && settings.copy_dng) {
            output = std::string(name);
        } else {
            continue;
        }
        const std::string target = join_path(parent_folder(src), output);
        auto [owner, inserted] = owners.emplace(target, &src);
        if (!inserted) clashes.emplace(src, *owner->second);
    }
    return clashes;
}

}  // namespace tessivar
