#pragma once

#include <filesystem>
#include <string>

#include "engine/settings/config.h"
#include "support/test_support.h"

namespace tessivar::faults {

// A working folder for one runner: config.json for a job over src/ into dest/, with the state
// database state.db, the log under logs/ and the stand-in converter.
class Workspace {
public:
    explicit Workspace(const ConfigRecord& overrides = ConfigRecord::object());

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path src() const { return root() / "src"; }
    std::filesystem::path dest() const { return config_path_of("dest"); }
    std::filesystem::path db() const { return config_path_of("db"); }
    std::filesystem::path config_file() const { return root() / "config.json"; }
    std::filesystem::path log_file() const { return config_path_of("log"); }
    const ConfigRecord& config() const { return config_; }

    // Changes settings and rewrites config.json.
    void set(const ConfigRecord& overrides);
    // Hands the whole folder to the unprivileged user the runner may run as.
    void give_to_nobody() const;

private:
    std::filesystem::path config_path_of(const std::string& key) const;
    void write_config() const;

    tessivar::testing::TempDir dir_;
    ConfigRecord config_;
};

// Writes a file with `size` bytes of varied content drawn from `seed`.
void write_random_file(const std::filesystem::path& path, std::size_t size, std::uint64_t seed);

}  // namespace tessivar::faults
