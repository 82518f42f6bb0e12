// Writes a benchmark tree quickly: FOLDERS folders of FILES files of BYTES pseudo-random bytes,
// the extensions taken in turn from a comma-separated list.
//
//   bench_make_tree ROOT FOLDERS FILES BYTES EXTS [SEED]
//
// Every file gets different bytes, so hashes and copies do real work, and the same arguments
// always give the same tree. File names are numbered across the whole tree, so no two share a name.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Args {
    std::string root;
    long folders = 0;
    long files = 0;
    long bytes = 0;
    std::vector<std::string> exts;
    std::uint64_t seed = 1;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_make_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) parts.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

bool parse(int argc, char** argv, Args& args) {
    if (argc < 6 || argc > 7) return false;
    args.root = argv[1];
    args.folders = std::atol(argv[2]);
    args.files = std::atol(argv[3]);
    args.bytes = std::atol(argv[4]);
    args.exts = split(argv[5]);
    if (argc == 7) args.seed = std::strtoull(argv[6], nullptr, 10);
    return !args.root.empty() && args.folders > 0 && args.files > 0 && args.bytes >= 0 &&
           !args.exts.empty();
}

// splitmix64: cheap, and good enough that no two files share bytes.
std::uint64_t next(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

void fill(std::vector<char>& buffer, std::uint64_t state) {
    std::size_t i = 0;
    for (; i + 8 <= buffer.size(); i += 8) {
        const std::uint64_t word = next(state);
        std::memcpy(buffer.data() + i, &word, 8);
    }
    const std::uint64_t word = next(state);
    std::memcpy(buffer.data() + i, &word, buffer.size() - i);
}

void make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail(path);
}

void make_parents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        make_folder(path.substr(0, slash));
    }
    make_folder(path);
}

void write_file(const std::string& path, const std::vector<char>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(path);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) fail(path);
        done += static_cast<std::size_t>(put);
    }
    if (::close(fd) != 0) fail(path);
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!parse(argc, argv, args)) {
        std::fprintf(stderr, "usage: bench_make_tree ROOT FOLDERS FILES BYTES EXTS [SEED]\n");
        return 2;
    }
    make_parents(args.root);
    std::vector<char> buffer(static_cast<std::size_t>(args.bytes));
    std::uint64_t index = 0;
    char name[64];
    for (long folder = 0; folder < args.folders; ++folder) {
        std::snprintf(name, sizeof name, "/d%04ld", folder);
        const std::string folder_path = args.root + name;
        make_folder(folder_path);
        for (long file = 0; file < args.files; ++file, ++index) {
            const std::string& ext = args.exts[index % args.exts.size()];
            std::snprintf(name, sizeof name, "/img_%07llu.",
                          static_cast<unsigned long long>(index));
            fill(buffer, args.seed * 0x100000000ULL + index);
            write_file(folder_path + name + ext, buffer);
        }
    }
    return 0;
}
