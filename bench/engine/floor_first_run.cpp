// The least work a first run needs while keeping the engine's promises about each copy, without
// the state file: every regular file below SOURCE read once and hashed with the engine's SHA-1,
// written beside its target under a temporary name, given the source's times, looked at after
// the read (the source unchanged) and before taking its name (the copy whole), renamed into
// place and looked at there; the destination's file system flushed once at the end. Folders are
// made as the walk finds them; files are copied on THREADS threads. Prints the files copied.
//
//   bench_floor_first_run SOURCE DEST THREADS
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/sha1.h"

namespace {

// Makes DEST's copy of every folder below `source` and lists the regular files, relative.
void walk(const std::string& source, const std::string& dest, const std::string& rel,
          std::vector<std::string>& files) {
    ::mkdir((dest + rel).c_str(), 0755);
    DIR* folder = ::opendir((source + rel).c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type == DT_DIR) {
            walk(source, dest, rel + "/" + name, files);
        } else if (entry->d_type == DT_REG) {
            files.push_back(rel + "/" + name);
        }
    }
    ::closedir(folder);
}

bool same_content(const struct stat& before, const struct stat& after) {
    return before.st_ino == after.st_ino && before.st_size == after.st_size &&
           before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

bool copy_one(const std::string& from, const std::string& to, int worker,
              std::vector<char>& buffer) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const std::string temporary = to.substr(0, to.rfind('/') + 1) + ".floor-" +
                                  std::to_string(worker) + "-" + to.substr(to.rfind('/') + 1);
    const int out =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 0777);
    bool ok = out >= 0;
    tessivar::Sha1Digest digest;
    off_t length = 0;
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        digest.update(buffer.data(), static_cast<std::size_t>(got));
        ok = ::write(out, buffer.data(), static_cast<std::size_t>(got)) == got;
        length += got;
        if (length == source.st_size && static_cast<std::size_t>(got) < buffer.size()) break;
    }
    struct stat after {};
    ok = ok && ::fstat(in, &after) == 0 && same_content(source, after);
    const timespec times[2] = {source.st_atim, source.st_mtim};
    struct stat written {};
    ok = ok && ::futimens(out, times) == 0 && ::fstat(out, &written) == 0 &&
         written.st_size == length;
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    struct stat placed {};
    ok = ok && ::rename(temporary.c_str(), to.c_str()) == 0 && ::lstat(to.c_str(), &placed) == 0;
    volatile bool keep = digest.hex().empty();  // the hash is part of the work
    (void)keep;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE DEST THREADS\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1];
    const std::string dest = argv[2];
    std::vector<std::string> files;
    walk(source, dest, "", files);
    std::atomic<std::size_t> next{0};
    std::atomic<long> copied{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(1, std::atoi(argv[3])); ++i) {
        workers.emplace_back([&, i] {
            std::vector<char> buffer(1 << 20);
            for (std::size_t index; (index = next++) < files.size();) {
                if (copy_one(source + files[index], dest + files[index], i, buffer)) ++copied;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    const int root = ::open(dest.c_str(), O_RDONLY | O_CLOEXEC);
    if (root < 0 || ::syncfs(root) != 0) return 1;
    ::close(root);
    std::printf("%ld\n", copied.load());
    return copied.load() == static_cast<long>(files.size()) ? 0 : 1;
}
