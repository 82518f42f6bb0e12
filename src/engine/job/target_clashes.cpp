#include "engine/job/target_clashes.h"

#include <optional>

#include "engine/settings/extensions.h"
#include "engine/util/paths.h"

namespace tessivar {

namespace {

bool copies(const std::string& ext, const CopySettings& settings) {
    return (is_dng(ext) && settings.copy_dng) || (is_jpg(ext) && settings.copy_jpg) ||
           (is_xmp(ext) && settings.copy_xmp) || (is_other_media(ext) && settings.copy_other_media);
}

// The name of the output a listed file may put in the destination, when it is one that can
// share its target with another file's.
std::optional<std::string> output_name(std::string_view name, const CopySettings& settings,
                                       bool folding) {
    const std::string ext = file_extension(name);
    if (is_raw(ext)) return std::string(file_stem(name)) + ".dng";
    // Every other kind keeps its own name, which is unique unless the destination folds names.
    if (is_dng(ext) && settings.copy_dng) return std::string(name);
    if (folding && copies(ext, settings)) return std::string(name);
    return std::nullopt;
}

}  // namespace

std::unordered_map<std::string, std::string> find_target_clashes(
    const std::vector<std::string>& files, const CopySettings& settings, NameFolding folding) {
    std::unordered_map<std::string, const std::string*> owners;
    std::unordered_map<std::string, std::string> clashes;
    for (const auto& src : files) {
        const std::optional<std::string> output =
            output_name(base_name(src), settings, folding.folds());
        if (!output) continue;
        // Folders that the destination takes for one are one folder there.
        const std::string target = folded_name(join_path(parent_folder(src), *output), folding);
        auto [owner, inserted] = owners.emplace(target, &src);
        if (!inserted) clashes.emplace(src, *owner->second);
    }
    return clashes;
}

}  // namespace tessivar
