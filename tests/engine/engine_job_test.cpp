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
#include "support/process_table.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// Runs backups in a temporary folder and checks them by the events they post, the files they leave
// under dest and the rows they write to state.db. The fixture lays a test's settings over a common
// configuration and makes a new engine from them. Most tests then let run_job carry the job
// through; those that must step in while it runs call start, then stop or pause_persist, and drain
// the queue only after waiting for the engine to be idle, so that the list of events is complete.
// The rows are read straight from the database file, without the engine.
std::map<std::string, std::string> db_statuses(const fs::path& db) {
    std::map<std::string, std::string> rows;
    sqlite3* conn = nullptr;
    sqlite3_open(db.string().c_str(), &conn);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(conn, "SELECT src, status FROM processed", -1, &stmt, nullptr);
    // If the query cannot be prepared, stmt stays null, the step returns no row and the map comes
    // back empty, so callers see a failure as missing rows.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Keyed by the bare file name: two sources of the same name in different folders would
        // share one entry, so a test needs distinct names.
        rows[fs::path(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))
                 .filename()
                 .string()] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return rows;
}

class EngineJob : public ::testing::Test {
protected:
    void SetUp() override { cfg_ = job_config(dir_.path()); }

    // Works on a copy of cfg_, so extra settings do not leak into the next call. A second call
    // destroys the engine made before, and references to it must not be used any more.
    DngEngine& engine(const ConfigRecord& extra = ConfigRecord::object()) {
        ConfigRecord cfg = cfg_;
        merge_config(cfg, extra);
        engine_ = std::make_unique<DngEngine>(dir_ / "config.json");
        engine_->set_config(cfg);
        return *engine_;
    }

    fs::path src(const std::string& rel) const { return dir_ / "src" / rel; }
    fs::path dest(const std::string& rel) const { return dir_ / "dest" / rel; }

    // Declared before engine_, so it is destroyed after it: the folder outlives the engine that
    // writes there.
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
    // Four opening events, two for each of the four files and three closing ones make 15. The
    // assertion ends the test here if there are fewer, before the indexes below run past the end.
    ASSERT_GE(events.size(), 4u + 8u + 3u);
    EXPECT_EQ(events[0], EngineEvent::log("Backup avviato: " + source + " -> " + target));
    EXPECT_EQ(events[1], EngineEvent::log("Adobe DNG Converter: " + fake_converter_path()));
    EXPECT_EQ(events[2], EngineEvent::progress(0, 4));
    EXPECT_EQ(events[3], EngineEvent::log("File trovati: 4"));
    for (int i = 0; i < 4; ++i) {
        // File i takes places 4 + 2i and 5 + 2i, so the last one, i = 3, fills 10 and 11. Only the
        // kind of result is checked, as several workers may finish in any order.
        EXPECT_EQ(events[4 + 2 * i], EngineEvent::progress(i + 1, 4));
        EXPECT_EQ(events[5 + 2 * i].kind, EventKind::Result);
    }
    EXPECT_EQ(events[12], EngineEvent::log("Risultato: convertiti=1 copiati=1 saltati=2 errori=0"));
    EXPECT_EQ(events[13], EngineEvent::status(JobEnd::Completed));
    EXPECT_EQ(events[14], EngineEvent::log("Engine terminato."));
    EXPECT_EQ(events.size(), 15u);

    auto results = by_name(results_of(events));
    EXPECT_EQ(results["a.CR2"].rel_folder, ".");
    EXPECT_EQ(results["a.CR2"].status, FileOutcome::Converted);
    EXPECT_EQ(results["a.CR2"].note, "adobe");
    EXPECT_GT(results["a.CR2"].duration, 0.0);
    // The duration is taken from the result itself because it varies; the other fields are
    // compared as one value.
    EXPECT_EQ(results["b.jpg"], (FileResult{src("sub/b.jpg").string(), "sub", FileOutcome::Copied,
                                            "jpg", results["b.jpg"].duration}));
    EXPECT_EQ(results["c.xmp"].note, "xmp/acr copy disabled");
    EXPECT_EQ(results["d.txt"].note, "ignored ext");

    EXPECT_EQ(read_file(dest("a.dng")), FAKE_DNG_HEADER + "raw-a");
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

TEST_F(EngineJob, RefusedJobsEndWithTheirLineAndStatusOnly) {
    fs::create_directories(dir_ / "src");
    struct Case {
        ConfigRecord extra;
        std::vector<std::string> logs;
        std::string status;
    };
    const std::string backup_line =
        "Backup avviato: " + (dir_ / "src").string() + " -> " + (dir_ / "dest").string();
    // Source and destination are checked before the job announces itself, so those cases lack the
    // "Backup avviato" line; the converter is looked for after it, and is needed even for a dry
    // run. A source that is no string, such as 42, is treated like an empty one.
    const std::vector<Case> cases = {
        {{{"source", ""}}, {"Cartella sorgente non valida: "}, "Errore: sorgente non valida"},
        {{{"source", (dir_ / "nope").string()}},
         {"Cartella sorgente non valida: " + (dir_ / "nope").string()},
         "Errore: sorgente non valida"},
        {{{"source", 42}}, {"Cartella sorgente non valida: "}, "Errore: sorgente non valida"},
        {{{"dest", ""}}, {"Cartella destinazione non valida"}, "Errore: destinazione non valida"},
        {{{"adobe", ""}, {"dry_run", true}},
         {backup_line, "Adobe DNG Converter non trovato: operazione annullata (richiesto)."},
         "Errore: Adobe DNG Converter non trovato"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto events = run_job(engine(c.extra));
        EXPECT_EQ(log_texts(events), c.logs);
        EXPECT_EQ(status_texts(events), std::vector<std::string>{c.status});
        // One status besides the expected lines and nothing more: no progress, no result and no
        // "Engine terminato."
        EXPECT_EQ(events.size(), c.logs.size() + 1);
    }
    // Checked once after the loop, since the cases share one folder: none of the refusals got as
    // far as making the database.
    EXPECT_FALSE(fs::exists(dir_ / "state.db"));
}

TEST_F(EngineJob, EmptyTreeEndsReady) {
    fs::create_directories(dir_ / "src" / "empty");
    auto events = run_job(engine());
    // Leaves out the two opening lines, the start and the converter's path, which the whole-job
    // test compares.
    const std::vector<EngineEvent> tail(events.begin() + 2, events.end());
    EXPECT_EQ(tail, (std::vector<EngineEvent>{EngineEvent::progress(0, 0),
                                              EngineEvent::log("File trovati: 0"),
                                              EngineEvent::log("Nessun file da elaborare"),
                                              EngineEvent::status(JobEnd::Ready)}));
    // The database is made even when there is nothing to do, while empty source folders are not
    // recreated in the destination.
    EXPECT_TRUE(fs::exists(dir_ / "state.db"));
    EXPECT_FALSE(fs::exists(dir_ / "dest" / "empty"));
}

TEST_F(EngineJob, StopEndsTheReportingAndQueuedFilesAreNeverStarted) {
    for (int i = 0; i < 6; ++i)
        write_file(src("r" + std::to_string(i) + ".cr2"), "raw");
    // The one conversion in process waits at the gate, which opens only once the stop is asked:
    // whatever the machine's load, the stop comes while that file is in process.
    const ConverterGate gate(dir_ / "gate");
    // Set before the job starts, so that the converter process inherits it.
    const ScopedEnv held("FAKE_DNG_GATE", gate.path().string().c_str());
    // A single worker means that one file waits at the gate while the other five are still queued.
    DngEngine& e = engine({{"workers", 1}});
    ASSERT_TRUE(e.start());
    EXPECT_FALSE(e.start());  // refused while a job runs
    ASSERT_TRUE(gate.wait_until_reached(std::chrono::seconds(60)));
    // The stop has to come before the gate opens; in the reverse order the worker could finish and
    // take the next file first.
    e.stop();
    EXPECT_TRUE(e.stop_requested());
    gate.open();
    e.wait_until_idle();
    const auto events = drain(*e.event_queue);

    // The file in process when the stop came ends as usual and is recorded; it may or may not be
    // reported, depending on when the collector saw the flag. The queued files never start.
    EXPECT_LE(results_of(events).size(), 1u);
    const auto logs = log_texts(events);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Engine già in esecuzione"), logs.end());
    EXPECT_EQ(status_texts(events), std::vector<std::string>{"Interrotto"});
    EXPECT_EQ(logs.back(), "Engine terminato.");
    const auto rows = db_statuses(dir_ / "state.db");
    // One row out of six files. Which file it is depends on the listing, so the name is only
    // printed; the assertion also guards the access to the first row below.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->second, "done") << rows.begin()->first;
    std::size_t outputs = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / "dest"))
        ++outputs;
    // Counts every entry, so a temporary file left by the stopped job would fail here too.
    EXPECT_EQ(outputs, 1u);
}

// Stop and Pause end a job whose conversions hang: once the grace period is over they are ended,
// logged and recorded as errors, never as done; a copy in process finishes as usual.
class HungConversionStop : public EngineJob, public ::testing::WithParamInterface<bool> {};

TEST_P(HungConversionStop, EndsTheJobWithinTheBound) {
    const bool pause = GetParam();
    write_file(src("a.CR2"), "raw-a");
    write_file(src("b.nef"), "raw-b");
    write_file(src("c.jpg"), "jpeg");
    ScopedEnv hang("FAKE_DNG_HANG", "1");
    const ProcessSweep sweep(src("").string());
    // Three workers for three files, so that none has to wait behind a hung conversion. A file
    // still queued at the stop would never start and would have no row.
    DngEngine& e = engine({{"workers", 3}});
    ASSERT_TRUE(e.start());
    // Both conversions must be running before the stop, or there would be nothing to interrupt.
    // They are recognised by the source folder in their arguments.
    ASSERT_TRUE(wait_for_processes_with_argument(src("").string(), 2, std::chrono::seconds(10)));

    // Read before the request, so the measured time cannot come out shorter than the real wait.
    const auto asked = std::chrono::steady_clock::now();
    pause ? e.pause_persist() : e.stop();
    ASSERT_TRUE(e.wait_until_idle_for(std::chrono::seconds(10)));
    // With the limit on the wait above, the job must end between 5 and 10 seconds after the
    // request: not before the grace period is over, and not long after it.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));

    const auto events = drain(*e.event_queue);
    const auto logs = log_texts(events);
    for (const char* name : {"a.CR2", "b.nef"}) {
        const std::string line = "Conversione interrotta: " + src(name).string();
        EXPECT_NE(std::find(logs.begin(), logs.end(), line), logs.end()) << line;
        EXPECT_FALSE(fs::exists(dest(fs::path(name).replace_extension(".dng").string())));
    }
    EXPECT_EQ(status_texts(events), std::vector<std::string>{"Interrotto"});
    EXPECT_EQ(logs.back(), "Engine terminato.");
    // An interrupted conversion is stored as an error, while the copy running beside it is stored
    // as done.
    EXPECT_EQ(db_statuses(dir_ / "state.db"),
              (std::map<std::string, std::string>{
                  {"a.CR2", "error"}, {"b.nef", "error"}, {"c.jpg", "done"}}));
    // Ending the job is not enough: the converter processes must be gone too, and get one second
    // to disappear.
    EXPECT_TRUE(processes_left_with_argument(src("").string(), std::chrono::seconds(1)).empty());
}

// The parameter is whether to pause, and the generator turns it into a readable test name.
INSTANTIATE_TEST_SUITE_P(EngineJob, HungConversionStop, ::testing::Values(false, true),
                         [](const auto& test_case) { return test_case.param ? "pause" : "stop"; });

TEST_F(EngineJob, StopBeforeTheJobStartsProcessesNothing) {
    for (int i = 0; i < 3; ++i)
        write_file(src("f" + std::to_string(i) + ".jpg"), "jpeg");
    DngEngine& e = engine();
    ASSERT_TRUE(e.start());
    e.stop();  // lands during the tests or the listing, before any hand-over
    e.wait_until_idle();
    auto events = drain(*e.event_queue);
    // Depending on timing the stop may come after some files; when none was handed over,
    // the job reports nothing and says so.
    if (results_of(events).empty()) {
        auto logs = log_texts(events);
        EXPECT_NE(std::find(logs.begin(), logs.end(),
                            "Risultato: convertiti=0 copiati=0 saltati=0 errori=0"),
                  logs.end());
        EXPECT_FALSE(fs::exists(dest("f0.jpg")));
    }
    // Holds on either timing, even if some files were finished before the stop was noticed.
    EXPECT_EQ(status_texts(events), std::vector<std::string>{"Interrotto"});
}

TEST_F(EngineJob, FailuresOutsideTheProcedureAreReported) {
    write_file(src("x/a.jpg"), "jpeg");
    // The destination is a file: no destination folder can be made below it.
    write_file(dir_ / "dest", "a file");
    // The listing works, as the source is sound; the failure comes only when the file's
    // destination folder is to be made.
    auto events = run_job(engine());
    auto results = results_of(events);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].src, src("x/a.jpg").string());
    // Empty rather than "x": a result made for such a failure carries no folder, whereas a file at
    // the root of the source has ".".
    EXPECT_EQ(results[0].rel_folder, "");
    EXPECT_EQ(results[0].status, FileOutcome::Error);
    EXPECT_EQ(results[0].note, "[Errno 17] File exists: '" + (dir_ / "dest").string() + "'");
    // A file that fails does not fail the job, which still ends as completed.
    EXPECT_EQ(status_texts(events), std::vector<std::string>{"Completato"});

    // A state file that cannot be made beside the destination's file refuses the job with a
    // clear line: its lock, made first, cannot be made either.
    DngEngine& refused = engine({{"db", (dir_ / "dest" / "state.db").string()}});
    // The refusal comes from start itself, before any job runs, so the events can be drained
    // without waiting.
    EXPECT_FALSE(refused.start());
    auto failed = drain(*refused.event_queue);
    auto logs = log_texts(failed);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("Impossibile bloccare il file di stato: ", 0), 0u) << logs[0];
    EXPECT_EQ(status_texts(failed), std::vector<std::string>{"Errore"});
}

TEST_F(EngineJob, PauseAndResumeMarkThePausedJob) {
    fs::create_directories(dir_ / "src");
    DngEngine& e = engine();
    // No job is running, yet the pause is still saved and the stop flag set, so a later start can
    // tell that a job was paused.
    e.pause_persist();
    EXPECT_TRUE(e.stop_requested());
    EXPECT_EQ(e.config["paused_job"], true);
    EXPECT_EQ(read_config_file(dir_ / "config.json")->at("paused_job"), true);
    // Draining here also empties the queue, so the events taken below belong to the resumed job
    // alone.
    EXPECT_EQ(log_texts(drain(*e.event_queue)),
              std::vector<std::string>{"Pausa persistente richiesta"});

    auto events = run_job(e, /*resume=*/true);
    EXPECT_FALSE(e.stop_requested());
    // Resuming clears the mark on disk as well, so the next start does not find a paused job
    // again. The source is empty, hence the status "Pronto".
    EXPECT_EQ(read_config_file(dir_ / "config.json")->at("paused_job"), false);
    EXPECT_EQ(status_texts(events), std::vector<std::string>{"Pronto"});
}

TEST_F(EngineJob, AFailedConfigurationWriteReachesTheCallerAndKeepsTheFile) {
    DngEngine& e = engine();
    const std::string before = read_file(dir_ / "config.json");
    // A folder where the temporary file would go makes every write fail, even for root.
    fs::path blocker = dir_ / "config.json";
    // Moved away rather than deleted, so that it can be put back and compared at the end.
    fs::rename(blocker, dir_ / "saved.json");
    fs::create_directories(blocker / "inner");
    EXPECT_ANY_THROW(e.set_config({{"workers", 9}}));
    EXPECT_ANY_THROW(e.pause_persist());
    // A pause that could not be saved does not stop the job either: the caller gets the exception
    // and the engine stays as it was.
    EXPECT_FALSE(e.stop_requested());
    // The refused 9 is not taken into memory, so the settings in use still agree with the last
    // ones saved.
    EXPECT_EQ(e.config["workers"], 4);
    // The folder has to go first, since a file cannot be renamed onto a directory.
    fs::remove_all(blocker);
    fs::rename(dir_ / "saved.json", blocker);
    EXPECT_EQ(read_file(blocker), before);
}

}  // namespace
