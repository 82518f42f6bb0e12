// A job with a second destination, through the engine's own operations, on real folders, a real
// state database and the stand-in converter: both copies made from one pass, each recorded for
// its own destination, and a re-run filling what either lacks without converting again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/dng_engine.h"
#include "engine/fs/file_system.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// How many outputs the state records below each destination root.
std::map<std::string, int> outputs_per_root(const fs::path& db) {
    // A root without rows is absent from the map and not present as 0, so comparing whole maps
    // also catches an unexpected root.
    std::map<std::string, int> counts;
    sqlite3* conn = nullptr;
    sqlite3_open(db.string().c_str(), &conn);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(conn, "SELECT dest_root, COUNT(*) FROM outputs GROUP BY dest_root", -1,
                       &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        counts[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
            sqlite3_column_int(stmt, 1);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return counts;
}

// A file's modification time as the engine reads it.
std::int64_t modify_ns(const fs::path& path) {
    FileStatus status;
    file_system().status(path.string(), status, false);
    return status.modify_ns;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// SetUp writes four sources: two raws, a sidecar and a JPEG. Each gives one output, so a full copy
// holds four files and costs two conversions, the numbers the tests count with.
class SecondCopy : public ::testing::Test {
protected:
    void SetUp() override {
        cfg_ = job_config(dir_.path());
        cfg_["second_dest"] = second_root().string();
        cfg_["copy_xmp_acr"] = true;
        write_file(src("2024") / "IMG_1.CR2", "raw-one");
        write_file(src("2024") / "IMG_1.xmp", "sidecar");
        write_file(src("2024") / "IMG_2.NEF", "raw-two");
        write_file(src("IMG_3.jpg"), "jpeg-three");
    }

    std::vector<EngineEvent> run(const ConfigRecord& extra = ConfigRecord::object()) {
        // Extras go into a copy, so a later run() without them is back to the two-destination
        // setup.
        ConfigRecord cfg = cfg_;
        merge_config(cfg, extra);
        // Held as a member so that a test can go on using the engine after the job, as the verify
        // step does.
        engine_ = std::make_unique<DngEngine>(dir_ / "config.json");
        engine_->set_config(cfg);
        return run_job(*engine_);
    }

    // The conversions the stand-in converter has run so far.
    int conversions() const {
        // The log does not exist until the first conversion, which counts as 0. It is kept across
        // runs, so the count is a total for the whole test and relies on one line per conversion.
        const std::string log = fs::exists(args_log_) ? read_file(args_log_) : std::string();
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }

    fs::path src(const std::string& rel) const { return dir_ / "src" / rel; }
    fs::path first_root() const { return dir_ / "dest"; }
    fs::path second_root() const { return dir_ / "dest2"; }

    TempDir dir_;
    // The next three members depend on this order: each is built from the one above it. The
    // variable is in place before any run, and the text behind c_str() outlives it, because
    // members are destroyed in reverse.
    const fs::path args_log_ = dir_ / "conversions.log";
    const std::string args_log_text_ = args_log_.string();
    ScopedEnv count_conversions_{"FAKE_DNG_ARGS_LOG", args_log_text_.c_str()};
    ConfigRecord cfg_;
    std::unique_ptr<DngEngine> engine_;
};

TEST_F(SecondCopy, OnePassMakesBothCopiesAndConvertsEachRawOnce) {
    const auto events = run();

    // Comparing the whole list also rules out any further status text, such as an error beside the
    // completion.
    EXPECT_EQ(status_texts(events), std::vector<std::string>{"Completato"});
    const auto expected =
        std::map<std::string, std::string>{{"2024/IMG_1.dng", FAKE_DNG_HEADER + "raw-one"},
                                           {"2024/IMG_1.xmp", "sidecar"},
                                           {"2024/IMG_2.dng", FAKE_DNG_HEADER + "raw-two"},
                                           {"IMG_3.jpg", "jpeg-three"}};
    EXPECT_EQ(files_below(first_root()), expected);
    EXPECT_EQ(files_below(second_root()), expected);
    // Four DNGs exist by now, two in each destination, from only two conversions.
    EXPECT_EQ(conversions(), 2);
    EXPECT_EQ(
        outputs_per_root(dir_ / "state.db"),
        (std::map<std::string, int>{{first_root().string(), 4}, {second_root().string(), 4}}));
    const auto logs = log_texts(events);
    EXPECT_TRUE(has_line(logs, "Seconda copia: " + second_root().string()));
    EXPECT_TRUE(has_line(logs, "Prima copia completa: " + first_root().string()));
    EXPECT_TRUE(has_line(logs, "Seconda copia completa: " + second_root().string()));

    // Nothing is left to do once both hold everything.
    for (const FileResult& result : results_of(run()))
        EXPECT_EQ(result.note, "already processed") << result.src;
    EXPECT_EQ(conversions(), 2);
}

TEST_F(SecondCopy, ReRunFillsWhatEitherDestinationLacksWithoutConverting) {
    run();
    // The gaps lie on both sides, so one run has to copy in both directions: IMG_1.dng from first
    // to second, IMG_2.dng from second to first.
    fs::remove(second_root() / "2024" / "IMG_1.dng");
    fs::remove(second_root() / "IMG_3.jpg");
    fs::remove(first_root() / "2024" / "IMG_2.dng");

    const auto results = by_name(results_of(run()));

    // Still the two conversions of the first run.
    EXPECT_EQ(conversions(), 2);
    EXPECT_EQ(results.at("IMG_1.CR2").status, FileOutcome::Copied);
    // The note names the root the DNG was taken from, which shows the direction of the copy.
    EXPECT_EQ(results.at("IMG_1.CR2").note, "dng from " + first_root().string());
    EXPECT_EQ(results.at("IMG_2.NEF").note, "dng from " + second_root().string());
    EXPECT_EQ(results.at("IMG_3.jpg").note, "jpg");
    EXPECT_EQ(results.at("IMG_1.xmp").note, "already processed");
    EXPECT_EQ(files_below(second_root()), files_below(first_root()));
    // Two equally incomplete trees would pass the comparison above; the count makes sure that both
    // are full.
    EXPECT_EQ(files_below(first_root()).size(), 4u);
}

TEST_F(SecondCopy, NewSecondDestinationIsFilledFromTheFirstWithoutConverting) {
    ConfigRecord one_copy;
    one_copy["second_dest"] = "";
    run(one_copy);
    // With no second folder yet, everything found there later must come from the next run, and its
    // DNGs from the first destination, since the conversion count stays at 2.
    EXPECT_FALSE(fs::exists(second_root()));
    ASSERT_EQ(conversions(), 2);

    const auto events = run();

    EXPECT_EQ(conversions(), 2);
    EXPECT_EQ(status_texts(events), std::vector<std::string>{"Completato"});
    EXPECT_EQ(files_below(second_root()), files_below(first_root()));
}

TEST_F(SecondCopy, OutputChangedInOneDestinationIsNotCopiedToTheOther) {
    run();
    // Damaged in place: same size and time, other bytes.
    const fs::path damaged = first_root() / "2024" / "IMG_1.dng";
    // Read before the rewrite and put back after it, because write_file gives the file a new time.
    const auto written_at = fs::last_write_time(damaged);
    const std::int64_t recorded_ns = modify_ns(damaged);
    std::string bytes = read_file(damaged);
    // Flips one bit of the last byte: "raw-one" becomes "raw-onE", with the length unchanged.
    bytes.back() ^= 0x20;
    write_file(damaged, bytes);
    fs::last_write_time(damaged, written_at);
    // A file system may store the time less finely than it was given, so the value is read back
    // and compared in nanoseconds.
    const bool time_kept = modify_ns(damaged) == recorded_ns;
    // Now the damaged DNG is the only existing one, and the run must choose between copying it and
    // converting again.
    fs::remove(second_root() / "2024" / "IMG_1.dng");

    const auto results = by_name(results_of(run()));

    // Size and time still match, so only the content gives the damage away. The third conversion
    // is the price of not spreading it.
    EXPECT_EQ(results.at("IMG_1.CR2").status, FileOutcome::Converted);
    EXPECT_EQ(conversions(), 3);
    EXPECT_EQ(read_file(second_root() / "2024" / "IMG_1.dng"), FAKE_DNG_HEADER + "raw-one");

    // Damage with a new time reads as a DNG changed on purpose, which a run keeps as it is (and
    // still never copies on).
    if (!time_kept) GTEST_SKIP() << "this system cannot set the damaged DNG's time back";
    engine_->start_verify({});
    // The queue is drained only once the engine is idle, so the results of the whole verify pass
    // are in it.
    engine_->wait_until_idle();
    const auto verified = results_of(drain(*engine_->event_queue));
    std::map<std::string, FileOutcome> found;
    for (const FileResult& result : verified)
        found[result.src] = result.status;
    // Verify results carry the path of the checked output in src, so the two copies of IMG_1.dng
    // have separate entries.
    EXPECT_EQ(found.at(damaged.string()), FileOutcome::Changed);
    EXPECT_EQ(found.at((second_root() / "2024" / "IMG_1.dng").string()), FileOutcome::Ok);
    // Four outputs in each of two destinations.
    EXPECT_EQ(found.size(), 8u);
}

TEST_F(SecondCopy, UnusableSecondDestinationRefusesTheStartTouchingNothing) {
    write_file(dir_ / "a-file", "not a folder");
    struct Case {
        fs::path second;
        std::string why;
    };
    // Each case pairs a folder with the exact end of the message it must cause: the destination
    // itself, inside it, around it, inside the source, a plain file, and a path below a plain file
    // that cannot be created.
    const std::vector<Case> cases = {
        {first_root(), "coincide con la destinazione: " + first_root().string()},
        {first_root() / "inner",
         "è dentro la destinazione o la contiene: " + (first_root() / "inner").string() + " -> " +
             first_root().string()},
        {dir_.path(), "è dentro la destinazione o la contiene: " + dir_.path().string() + " -> " +
                          first_root().string()},
        {src("copy"), "è dentro la sorgente o la contiene: " + src("copy").string() + " -> " +
                          (dir_ / "src").string()},
        {dir_ / "a-file", "non è una cartella: " + (dir_ / "a-file").string()},
        {dir_ / "a-file" / "below", "impossibile crearla: " + (dir_ / "a-file" / "below").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        ConfigRecord extra;
        extra["second_dest"] = c.second.string();
        const auto events = run(extra);
        // The refusal must be the only log line, so nothing may be logged before or after it.
        EXPECT_EQ(log_texts(events),
                  std::vector<std::string>{"Seconda copia non valida: " + c.why});
        EXPECT_EQ(status_texts(events),
                  std::vector<std::string>{"Errore: destinazione non valida"});
        // Checked in every round, since a folder or database left by one case would hide what the
        // next one creates.
        EXPECT_FALSE(fs::exists(first_root()));
        EXPECT_FALSE(fs::exists(dir_ / "state.db"));
        EXPECT_EQ(conversions(), 0);
    }
    EXPECT_FALSE(fs::exists(first_root() / "inner"));
    // The source folder exists from SetUp on, so a folder wrongly made inside it would be noticed
    // only by this check.
    EXPECT_FALSE(fs::exists(src("copy")));
}

}  // namespace
