// The least work a re-run with nothing to do needs: the state read into memory, every source and
// destination folder listed, each entry's size and time asked, and each name looked up in the
// table. Prints how many names it looked up and how many the table holds unchanged.
//
//   bench_floor_no_change STATE_DB SOURCE DEST [THREADS]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace {

// A row's size and time: a source's modification time is kept in seconds, an output's in
// nanoseconds, and each table's query gives both forms of its time column.
struct Recorded {
    double seconds = 0;
    long long nanoseconds = 0;
    long long size = 0;
};
using Table = std::unordered_map<std::string, Recorded>;

Table read_table(const char* db_path, const char* sql, const std::string& parameter) {
    Table table;
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_open_v2(db_path, &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (!parameter.empty()) sqlite3_bind_text(stmt, 1, parameter.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        table.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                      Recorded{sqlite3_column_double(stmt, 1), sqlite3_column_int64(stmt, 1),
                               sqlite3_column_int64(stmt, 2)});
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return table;
}

struct Tally {
    std::atomic<long> names{0};
    std::atomic<long> unchanged{0};
};

// Lists `root`/`relative` (and, when `descend`, everything below it), looking up each file by its
// key: the source's absolute path, or the output's path relative to its destination.
void walk(const std::string& root, const std::string& relative, bool source, const Table& table,
          Tally& tally, bool descend = true) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct statx status {};
        if (statx(dirfd(dir), entry->d_name, AT_SYMLINK_NOFOLLOW,
                  STATX_TYPE | STATX_SIZE | STATX_MTIME, &status) != 0)
            continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        if (S_ISDIR(status.stx_mode)) {
            if (descend) walk(root, path, source, table, tally);
            continue;
        }
        ++tally.names;
        const auto found = table.find(source ? root + "/" + path : path);
        if (found == table.end() || found->second.size != static_cast<long long>(status.stx_size))
            continue;
        const double seconds = status.stx_mtime.tv_sec + status.stx_mtime.tv_nsec / 1e9;
        const long long nanoseconds =
            status.stx_mtime.tv_sec * 1'000'000'000LL + status.stx_mtime.tv_nsec;
        if (source ? std::abs(found->second.seconds - seconds) < 1.0
                   : found->second.nanoseconds == nanoseconds)
            ++tally.unchanged;
    }
    closedir(dir);
}

std::vector<std::string> top_folders(const std::string& root) {
    std::vector<std::string> names{""};  // "" stands for the files of the root itself
    if (DIR* dir = opendir(root.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (entry->d_type == DT_DIR && name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s STATE_DB SOURCE DEST [THREADS]\n", argv[0]);
        return 2;
    }
    char source[PATH_MAX];
    char dest[PATH_MAX];
    if (realpath(argv[2], source) == nullptr || realpath(argv[3], dest) == nullptr) return 2;
    const unsigned threads = argc > 4 ? std::atoi(argv[4]) : std::thread::hardware_concurrency();

    Table rows;
    Table outputs;
    std::thread read_outputs([&] {
        outputs = read_table(argv[1],
                             "SELECT path, mtime_ns, size FROM outputs WHERE dest_root = ?", dest);
    });
    rows = read_table(argv[1], "SELECT src, mtime, size FROM processed WHERE status = 'done'", "");
    read_outputs.join();

    Tally source_tally;
    Tally dest_tally;
    const std::vector<std::string> folders = top_folders(source);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        workers.emplace_back([&] {
            for (std::size_t index; (index = next++) < folders.size();) {
                const std::string& folder = folders[index];
                // The root's own files, without its folders: each of those is a task of its own.
                const bool descend = !folder.empty();
                walk(source, folder, true, rows, source_tally, descend);
                walk(dest, folder, false, outputs, dest_tally, descend);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    std::printf("source %ld names, %ld unchanged; destination %ld names, %ld unchanged\n",
                source_tally.names.load(), source_tally.unchanged.load(), dest_tally.names.load(),
                dest_tally.unchanged.load());
    return 0;
}
