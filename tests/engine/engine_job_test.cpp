// Whole jobs through the engine's own operations, on real folders, a real state database and
// the stand-in converter.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "engine/dng_engine.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

std::map<std::string, std::string> db_statuses(const fs::path& db) {
    std::map<std::string, std::string> rows;
    sqlite3* conn = nullptr;
    sqlite3_open(db.c_str(), &conn);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(conn, "SELECT src, status FROM processed", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        rows[fs::path(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))).filename()] =
            reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return rows;
}

std::map<std::string, FileResult> by_name(const std::vector<FileResult>& results) {
    std::map<std::string, FileResult> named;
    for (const auto& result : results)
        named[fs::path(result.src).filename()] = result;
    return named;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~ScopedEnv() { ::unsetenv(name_); }

private:
    const char* name_;
};

class EngineJob : public ::testing::Test {
protected:
    void SetUp() override { cfg_ = job_config(dir_.path()); }

    DngEngine& engine(const ConfigRecord& extra = ConfigRecord::object()) {
        ConfigRecord cfg = cfg_;
        merge_config(cfg, extra);
        engine_ = std::make_unique<DngEngine>(dir_ / "config.json");
        engine_->set_config(cfg);
        return *engine_;
    }

    fs::path src(const std::string& rel) const { return dir_ / "src" / rel; }
    fs::path dest(const std::string& rel) const { return dir_ / "dest" / rel; }

    TempDir dir_;
    ConfigRecord cfg_;
    std::unique_ptr<DngEngine> engine_;
};

TEST_F(EngineJob, WholeJobPostsItsEventsInOrderAndRecordsEveryFile) {
    write_file(src("a.CR2"), "raw-a");
    write_file(src("sub/b.jpg"), "jpeg-b");
    write_file(src("sub/c.xmp"), "xmp-c");
    write_file(src("sub/d.txt"), "text-d");

    auto events = run_job(engine());

    const std::string source = (dir_ / "src").string();
    const std::string target = (dir_ / "dest").string();
    ASSERT_GE(events.size(), 4u + 8u + 3u);
    EXPECT_EQ(events[0], EngineEvent::log("Backup avviato: " + source + " -> " + target));
    EXPECT_EQ(events[1], EngineEvent::log("Adobe DNG Converter: " + fake_converter_path()));
    EXPECT_EQ(events[2], EngineEvent::progress(0, 4));
    EXPECT_EQ(events[3], EngineEvent::log("File trovati: 4"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[4 + 2 * i], EngineEvent::progress(i + 1, 4));
        EXPECT_EQ(events[5 + 2 * i].kind, EventKind::Result);
    }
    EXPECT_EQ(events[12], EngineEvent::log("Risultato: convertiti=1 copiati=1 saltati=2 errori=0"));
    EXPECT_EQ(events[13], EngineEvent::status("Completato"));
    EXPECT_EQ(events[14], EngineEvent::log("Engine terminato."));
    EXPECT_EQ(events.size(), 15u);

    auto results = by_name(results_of(events));
    EXPECT_EQ(results["a.CR2"].rel_folder, ".");
    EXPECT_EQ(results["a.CR2"].status, "converted");
    EXPECT_EQ(results["a.CR2"].note, "adobe");
    EXPECT_GT(results["a.CR2"].duration, 0.0);
    EXPECT_EQ(results["b.jpg"], (FileResult{src("sub/b.jpg").string(), "sub", "copied", "jpg",
                                            results["b.jpg"].duration}));
    EXPECT_EQ(results["c.xmp"].note, "xmp/acr copy disabled");
    EXPECT_EQ(results["d.txt"].note, "ignored ext");

    EXPECT_EQ(read_file(dest("a.dng")), "FAKEDNG1\nraw-a");
    EXPECT_EQ(read_file(dest("sub/b.jpg")), "jpeg-b");
    EXPECT_FALSE(fs::exists(dest("sub/c.xmp")));
    EXPECT_EQ(
        db_statuses(dir_ / "state.db"),
        (std::map<std::string, std::string>{
            {"a.CR2", "done"}, {"b.jpg", "done"}, {"c.xmp", "skipped"}, {"d.txt", "skipped"}}));
    // Nothing of the engine's own temporary files is left in the destination.
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "dest")) {
        EXPECT_EQ(entry.path().filename().string().rfind(".tessivar", 0), std::string::npos)
            << entry.path();
    }

    // A second run skips what is done and handles the "skipped" rows again.
    auto rerun = by_name(results_of(run_job(*engine_)));
    EXPECT_EQ(rerun["a.CR2"].note, "already processed");
    EXPECT_EQ(rerun["b.jpg"].note, "already processed");
    EXPECT_EQ(rerun["c.xmp"].note, "xmp/acr copy disabled");
    EXPECT_EQ(rerun["d.txt"].note, "ignored ext");
}

}  // namespace
