/*
 * Sets up the folder and settings a test runs against: settings are merged in memory and written
 * to config.json at once, so the runner reads from disk what the path getters read from memory.
 */
#include "workspace.h"

#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include <unistd.h>

#include "cli_child.h"

namespace fs = std::filesystem;

namespace tessivar::faults {

// dir_ is declared before config_, so the folder's path exists when the default settings are built
// from it.
Workspace::Workspace(const ConfigRecord& overrides) : config_(testing::job_config(dir_.path())) {
    fs::create_directories(src());
    config_.update(overrides);
    write_config();
}

void Workspace::set(const ConfigRecord& overrides) {
    config_.update(overrides);
    write_config();
}

fs::path Workspace::config_path_of(const std::string& key) const {
    const fs::path value = config_.at(key).get<std::string>();
    return value.is_absolute() ? value : root() / value;
}

void Workspace::write_config() const {
    testing::write_file(config_file(), config_.dump(2));
}

void Workspace::give_to_nobody() const {
    std::error_code ignored;
    // lchown changes a link itself, so a link's target outside the folder keeps its owner.
    [[maybe_unused]] int rc = ::lchown(root().c_str(), NOBODY_ID, NOBODY_ID);
    for (auto it = fs::recursive_directory_iterator(root(), ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        rc = ::lchown(it->path().c_str(), NOBODY_ID, NOBODY_ID);
    }
}

// The same seed gives the same bytes; a size of 70,000 takes one full block of 65,536 and 4,464
// bytes of a second.
void write_random_file(const fs::path& path, std::size_t size, std::uint64_t seed) {
    fs::create_directories(path.parent_path());
    std::mt19937_64 rng(seed);
    std::string block(1 << 16, '\0');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < size;) {
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            const std::uint64_t word = rng();
            std::memcpy(block.data() + i, &word, 8);
        }
        const std::size_t n = std::min(block.size(), size - written);
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

}  // namespace tessivar::faults
