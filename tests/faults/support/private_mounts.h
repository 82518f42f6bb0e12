#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tessivar::faults {

// Moves this test process (and the runners it starts) into a mount namespace of its own, so
// that its mounts vanish with it. False, with the reason, where the machine refuses; must be
// called while the process has a single thread.
bool enter_private_mounts(std::string& why);

// A tmpfs of `size_bytes` mounted over `folder` for as long as the object lives.
class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path& folder, std::size_t size_bytes, bool read_only = false);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }
    // Gives the file system a new size, for instance to free space.
    bool resize(std::size_t size_bytes);
    // Writes a filler file until the file system is full.
    void fill_up(const std::string& name = "filler") const;

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace tessivar::faults
