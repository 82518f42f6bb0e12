/*
 * Checks for the fault tests that a run left a complete backup, comparing the source tree, the
 * destination tree and the rows of the state database. check_everything_backed_up() goes from the
 * source files to their rows and outputs, check_done_rows_complete() from the rows back to the
 * files. Both learn a file's treatment from handling_of(), its place from target_of() and the
 * verdict on its bytes from output_matches(). Problems are gathered as text in Findings, which
 * expect_everything_backed_up() turns into a gtest failure.
 */
#include "backup_check.h"

#include <cstring>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include "engine/settings/extensions.h"

namespace fs = std::filesystem;

namespace tessivar::faults {

namespace {

// The length 4 keeps the NUL, at which a plain C string would end; the header is 4 + 9 = 13 bytes
// long.
const std::string FAKE_DNG_HEADER = std::string("II*\0", 4) + "FAKEDNG1\n";

bool setting(const ConfigRecord& cfg, const char* key, bool fallback) {
    return setting_on(cfg, key, fallback);
}

// Compares from where each stream stands, so the caller may read past a header first. Two equal
// streams of 2.5 MiB give blocks of 1, 1 and 0.5 MiB, then two empty reads that end in true;
// unequal counts in a round mean unequal lengths.
bool same_stream(std::istream& a, std::istream& b) {
    std::string block_a(1 << 20, '\0'), block_b(1 << 20, '\0');
    while (true) {
        a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
        b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
        if (a.gcount() != b.gcount()) return false;
        if (a.gcount() == 0) return true;
        if (std::memcmp(block_a.data(), block_b.data(), static_cast<std::size_t>(a.gcount())) != 0)
            return false;
    }
}

// Works on the path text alone: /a/b against /a gives "b" and is inside, /c gives "../c" and is
// not. The folder itself gives "." and counts as inside.
bool inside(const fs::path& path, const fs::path& folder) {
    const auto rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

std::map<std::string, StateEntry> read_state(const fs::path& db) {
    std::map<std::string, StateEntry> rows;
    if (!fs::exists(db)) return rows;
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can hand out a connection even when opening fails, and it still has to be closed.
        sqlite3_close(conn);
        return rows;
    }
    sqlite3_busy_timeout(conn, 10000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, "SELECT src, mtime, size, sha1, status FROM processed", -1, &stmt,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            auto text = [&](int column) {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
                return p ? std::string(p,
                                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                         : std::string();
            };
            rows[text(0)] = StateEntry{sqlite3_column_double(stmt, 1),
                                       sqlite3_column_int64(stmt, 2), text(3), text(4)};
        }
    }
    // The statement goes first, because a connection with a live statement refuses to close. After
    // a failed prepare it is null and this does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return rows;
}

bool state_db_intact(const fs::path& db) {
    sqlite3* conn = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, so it counts as not intact instead of
    // being created.
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(conn);
        return false;
    }
    sqlite3_busy_timeout(conn, 10000);
    sqlite3_stmt* stmt = nullptr;
    bool intact = false;
    if (sqlite3_prepare_v2(conn, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        intact = answer != nullptr && std::string(answer) == "ok";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return intact;
}

Handling handling_of(const fs::path& source_file, const ConfigRecord& cfg) {
    const std::string ext = file_extension(source_file.filename().string());
    if (is_raw(ext)) return Handling::Convert;
    const bool copied = (is_dng(ext) && setting(cfg, "copy_dng", false)) ||
                        (is_jpg(ext) && setting(cfg, "copy_jpg_only", true)) ||
                        (is_xmp(ext) && setting(cfg, "copy_xmp_acr", false)) ||
                        (is_other_media(ext) && setting(cfg, "copy_other_media", false));
    return copied ? Handling::Copy : Handling::PassOver;
}

// Mirrors the source tree: src/a/b.jpg, when not converted, belongs at dest/a/b.jpg. The relative
// part comes from the path text, so source_file must be spelled with the same prefix as ws.src().
fs::path target_of(const Workspace& ws, const fs::path& source_file) {
    const fs::path rel = source_file.lexically_relative(ws.src());
    const fs::path folder = ws.dest() / rel.parent_path();
    const std::string name = source_file.filename().string();
    if (handling_of(source_file, ws.config()) == Handling::Convert)
        return folder / (std::string(file_stem(name)) + ".dng");
    return folder / name;
}

bool output_matches(const fs::path& target, const fs::path& source, Handling handling) {
    std::error_code error;
    // symlink_status does not follow links, so a link at the target is refused even if it leads to
    // the right bytes.
    if (!fs::is_regular_file(fs::symlink_status(target, error))) return false;
    std::ifstream out(target, std::ios::binary);
    std::ifstream in(source, std::ios::binary);
    if (!out || !in) return false;
    if (handling == Handling::Convert) {
        // An output shorter than the header leaves NULs here and fails the comparison. After a
        // match only the output has advanced, so a 100-byte source needs an output of exactly 113
        // bytes.
        std::string header(FAKE_DNG_HEADER.size(), '\0');
        out.read(header.data(), static_cast<std::streamsize>(header.size()));
        if (header != FAKE_DNG_HEADER) return false;
    }
    return same_stream(out, in);
}

std::string Findings::text() const {
    std::ostringstream out;
    for (const auto& problem : problems)
        out << "  " << problem << "\n";
    return out.str();
}

std::vector<fs::path> source_files(const Workspace& ws) {
    std::vector<fs::path> files;
    std::error_code error;
    const fs::path dest = ws.dest();
    for (auto it = fs::recursive_directory_iterator(ws.src(), error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->path() == dest) {
            // Keeps outputs from being taken for sources; the increment after continue then steps
            // over the folder.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(error) && !it->is_symlink(error)) files.push_back(it->path());
    }
    return files;
}

// One file can add two problems, but lost counts outputs only: a complete output without a "done"
// row is a problem that leaves lost unchanged.
Findings check_everything_backed_up(const Workspace& ws, const std::set<fs::path>& except) {
    Findings findings;
    const auto rows = read_state(ws.db());
    for (const auto& file : source_files(ws)) {
        const Handling handling = handling_of(file, ws.config());
        if (handling == Handling::PassOver || except.count(file) != 0) continue;
        std::error_code error;
        const fs::path key = fs::canonical(file, error);
        const auto row = rows.find(key.string());
        if (row == rows.end() || row->second.status != "done")
            findings.problems.push_back("not recorded done: " + file.string());
        if (!output_matches(target_of(ws, file), file, handling)) {
            findings.problems.push_back("output missing or incomplete: " +
                                        target_of(ws, file).string());
            ++findings.lost;
        }
    }
    for (const auto& leftover : leftover_temporaries(ws.dest()))
        findings.problems.push_back("temporary name left: " + leftover.string());
    return findings;
}

Findings check_done_rows_complete(const Workspace& ws) {
    Findings findings;
    std::error_code error;
    const fs::path root = fs::canonical(ws.src(), error);
    for (const auto& [key, row] : read_state(ws.db())) {
        if (row.status != "done" || !inside(key, root)) continue;
        // The key is a resolved path and ws.src() may be spelled differently, so the file is
        // rebuilt below ws.src() for target_of() to work on.
        const fs::path file = ws.src() / fs::path(key).lexically_relative(root);
        if (!fs::is_regular_file(file, error) ||
            static_cast<std::int64_t>(fs::file_size(file, error)) != row.size) {
            continue;  // the row speaks of content the source no longer has
        }
        const Handling handling = handling_of(file, ws.config());
        if (handling != Handling::PassOver && !output_matches(target_of(ws, file), file, handling))
            findings.problems.push_back("recorded done, output incomplete: " + file.string());
    }
    return findings;
}

bool is_temporary_name(const std::string& name) {
    return name.rfind(".tessivar-tmp-", 0) == 0 || name.rfind(".tessivar-stage-", 0) == 0;
}

std::vector<fs::path> leftover_temporaries(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (is_temporary_name(it->path().filename().string())) {
            found.push_back(it->path());
            // A matching folder is reported once, without its contents.
            it.disable_recursion_pending();
        }
    }
    return found;
}

int unused_pid() {
    int pid_max = 4194304;
    // If the file cannot be opened, the extraction leaves the initial value in place.
    std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
    return pid_max;
}

void expect_everything_backed_up(const Workspace& ws, InjectedFault& fault) {
    const Findings findings = check_everything_backed_up(ws);
    // A failed EXPECT does not return, so the losses still reach the fault below.
    EXPECT_TRUE(findings.ok()) << findings.text();
    fault.files_lost(findings.lost);
}

}  // namespace tessivar::faults
