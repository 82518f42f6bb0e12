#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_process.h"
#include "engine/convert/wine_launcher.h"
#include "engine/settings/config.h"
#include "support/test_support.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessivar::ConfigRecord;
using namespace tessivar::testing;

namespace {

// Relative to the prefix, where drive_c is Wine's drive C:. The case with an empty "adobe" setting
// relies on the search finding the converter here.
const std::string STANDARD_INSTALL =
    "drive_c/Program Files/Adobe/Adobe DNG Converter/Adobe DNG Converter.exe";

// One Wine prefix for the whole program, with the Windows stand-in installed where Adobe's
// installer puts the converter. The runner and Wine find it through WINEPREFIX.
class WinePrefix : public ::testing::Environment {
public:
    void SetUp() override {
        // Without Wine folder_ stays null, so ready() is false and the tests are skipped instead
        // of failing.
        if (!tessivar::find_on_path("wine")) return;
        // The folder and the variable come first, because wineboot creates the prefix that
        // WINEPREFIX names.
        folder_ = std::make_unique<TempDir>();
        ::setenv("WINEPREFIX", (folder_->path() / "prefix").c_str(), 1);
        ASSERT_EQ(std::system("WINEDEBUG=-all wine wineboot --init >/dev/null 2>&1"), 0);
        // copy_file does not create missing folders, so the install path is made first.
        fs::create_directories((prefix() / STANDARD_INSTALL).parent_path());
        fs::copy_file(FAKE_CONVERTER_EXE_PATH, prefix() / STANDARD_INSTALL);
    }
    void TearDown() override {
        if (!folder_) return;
        // The server would otherwise outlive the test for a minute, in a folder removed here.
        EXPECT_EQ(std::system("wineserver -k >/dev/null 2>&1 ; wineserver -w"), 0);
        // The command's status is that of wineserver -w, which waits for the server to end, so the
        // folder is removed only after that.
        folder_.reset();
    }
    static bool ready() { return folder_ != nullptr; }
    // Valid only while ready() is true, as it dereferences folder_.
    static fs::path prefix() { return folder_->path() / "prefix"; }

private:
    static inline std::unique_ptr<TempDir> folder_;
};

// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment and deletes it, hence the bare new.
[[maybe_unused]] auto* const wine_prefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// Compares only the start of a line, so an expected text can stop before a part that varies, such
// as what follows " (".
bool has_line_starting(const std::string& out, const std::string& start) {
    for (const auto& line : lines_of(out))
        if (line.starts_with(start)) return true;
    return false;
}

class WineJob : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so the bodies may call
        // WinePrefix::prefix() freely.
        if (!WinePrefix::ready()) GTEST_SKIP() << "no wine on PATH";
    }

    void write_config(const std::string& adobe, int workers = 2) {
        ConfigRecord cfg = job_config(root_.path());
        cfg["adobe"] = adobe;
        cfg["workers"] = workers;
        cfg["copy_jpg_only"] = true;
        write_file(root_ / "config.json", cfg.dump(2));
    }
    std::string src(const std::string& rel) const { return (root_ / "src" / rel).string(); }

    TempDir root_;
};

// An empty raw_files marks a case where nothing converts: the test then writes one view.CR2 and
// expects no .dng for it. The values in env and the texts in adobe and line_starts may hold the
// {…} marks, which are filled in for each case.
struct JobCase {
    std::string label;
    std::vector<std::string> raw_files;  // below src/, all expected to convert
    std::string adobe;                   // "" searches; "{broken}" a .exe that is no program
    Environment env;
    int exit_status;
    std::vector<std::string> line_starts;  // "{src}" stands for the source folder
};

TEST_F(WineJob, JobsThroughTheRunner) {
    // Names that are awkward on one side or the other: a space, a non-ASCII letter, quotes that
    // Windows forbids, a leading dash, and the device name NUL. All six must convert, which with
    // view.jpg and notes.txt gives the totals 6 copied into DNG form, 1 copied as is and 1
    // skipped.
    const std::vector<std::string> odd_names = {
        "2024/IMG 0001.CR2",   "2024/città.NEF",       "odd folder/say \"cheese\".ARW",
        "odd folder/it's.CR2", "odd folder/-dash.RW2", "odd folder/NUL.CR2"};
    const std::string exe = (WinePrefix::prefix() / STANDARD_INSTALL).string();
    const std::vector<JobCase> cases = {
        {"a mixed tree with odd names, converter found in the prefix, plain C locale",
         odd_names,
         "",
         {{"LC_ALL", "C"}, {"LANG", "C"}},
         0,
         {"Adobe DNG Converter: " + exe, "CONVERTED: {src}/2024/IMG 0001.CR2 -> adobe (",
          "CONVERTED: {src}/2024/città.NEF -> adobe (",
          "CONVERTED: {src}/odd folder/say \"cheese\".ARW -> adobe (",
          "CONVERTED: {src}/odd folder/-dash.RW2 -> adobe (",
          "COPIED: {src}/2024/view.jpg -> jpg (", "SKIPPED: {src}/notes.txt -> ignored ext (",
          "Risultato: convertiti=6 copiati=1 saltati=1 errori=0"}},
        {"a failing converter",
         {},
         exe,
         {{"FAKE_DNG_EXIT", "3"}, {"FAKE_DNG_NO_OUTPUT", "1"}, {"FAKE_DNG_STDERR", "broken"}},
         1,
         {"ERROR: {src}/2024/view.CR2 -> returncode=3; stdout=; stderr=broken ("}},
        {"a program Wine cannot start",
         {},
         "{broken}",
         {},
         1,
         {"ERROR: {src}/2024/view.CR2 -> returncode="}},
        {"no wine on PATH",
         {},
         exe,
         {{"PATH", "{empty}"}},
         2,
         {"Wine non trovato: serve per avviare " + exe + ". Operazione annullata.",
          "STATUS: Errore: Wine non trovato"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case, so no state or output carries over from the one before.
        TempDir root;
        auto expand = [&](std::string text) {
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"{src}", (root / "src").string()},
                  {"{broken}", (root / "broken.exe").string()},
                  {"{empty}", (root / "empty").string()}}) {
                // Replaces the first occurrence of each mark only, which is enough for the texts
                // in the table.
                if (auto at = text.find(from); at != std::string::npos)
                    text.replace(at, from.size(), to);
            }
            return text;
        };
        for (const auto& raw : c.raw_files)
            write_file(root / "src" / raw, "raw bytes of " + raw);
        write_file(root / "src" / "2024" / "view.jpg", "jpeg");
        write_file(root / "src" / "notes.txt", "text");
        if (c.raw_files.empty()) write_file(root / "src" / "2024" / "view.CR2", "raw");
        write_file(root / "broken.exe", "no Windows program");
        fs::create_directory(root / "empty");
        ConfigRecord cfg = job_config(root.path());
        cfg["adobe"] = expand(c.adobe);
        write_file(root / "config.json", cfg.dump(2));
        // The converter runs inside Wine, so it needs the log's path in Windows form, while the
        // test reads the same file by its host path.
        Environment env{{"FAKE_DNG_ARGS_LOG", on_drive_z(root / "args.log")}};
        for (const auto& [name, value] : c.env)
            env[name] = expand(value);

        const CliRun run = run_cli(root.path(), {}, env);

        EXPECT_EQ(run.exit_status, c.exit_status) << run.out << run.err;
        for (const auto& start : c.line_starts)
            EXPECT_TRUE(has_line_starting(run.out, expand(start))) << expand(start) << "\n"
                                                                   << run.out;
        for (const auto& raw : c.raw_files) {
            const fs::path dng = (root / "dest" / raw).replace_extension(".dng");
            EXPECT_EQ(read_file(dng), FAKE_DNG_HEADER + "raw bytes of " + raw) << dng;
        }
        if (c.raw_files.empty()) {
            EXPECT_FALSE(fs::exists(root / "dest" / "2024" / "view.dng"));
        }
        // Without Wine the job gives up before it creates its state database.
        if (c.exit_status == 2) {
            EXPECT_FALSE(fs::exists(root / "state.db"));
        }
        // Wine's wording is not fixed here, so the check is that the line with an empty stderr
        // does not appear.
        if (c.adobe == "{broken}") {
            // Wine's own message reaches the note.
            EXPECT_FALSE(has_line_starting(
                run.out, expand("ERROR: {src}/2024/view.CR2 -> returncode=1; stdout=; stderr= (")));
        }
        // The converter was handed Windows paths, with the names intact where Windows can
        // open them.
        if (c.exit_status == 0) {
            const std::string args = read_file(root / "args.log");
            // One log line for each conversion, so no file was converted twice or left out.
            EXPECT_EQ(lines_of(args).size(), c.raw_files.size());
            for (const auto& line : lines_of(args))
                EXPECT_NE(line.find(" -d Z:\\"), std::string::npos) << line;
            for (const char* name : {"\\IMG 0001.CR2", "\\città.NEF", "\\it's.CR2"})
                EXPECT_NE(args.find(name), std::string::npos) << name << "\n" << args;
        }
    }
}

TEST_F(WineJob, StopDuringAWineConversionFinishesIt) {
    write_file(root_ / "src" / "a.CR2", "first");
    write_file(root_ / "src" / "b.CR2", "second");
    // With a single worker the second file has to wait while the first one converts.
    write_config((WinePrefix::prefix() / STANDARD_INSTALL).string(), 1);
    const fs::path args_log = root_ / "args.log";
    CliProcess runner(root_.path(), {},
                      {{"FAKE_DNG_SLEEP_MS", "3000"}, {"FAKE_DNG_ARGS_LOG", on_drive_z(args_log)}});
    for (int i = 0; i < 600 && !fs::exists(args_log); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(args_log)) << runner.out_so_far();
    ::kill(runner.pid(), SIGTERM);

    const CliRun run = runner.wait();
    EXPECT_EQ(run.exit_status, 3) << run.out << run.err;
    EXPECT_TRUE(has_line_starting(run.out, "STATUS: Interrotto")) << run.out;
    // One logged start means the other file was not begun after the signal.
    EXPECT_EQ(lines_of(read_file(args_log)).size(), 1u);
    const int converted =
        fs::exists(root_ / "dest" / "a.dng") + fs::exists(root_ / "dest" / "b.dng");
    // Either file may have been first, so the two results are added up and exactly one output is
    // expected.
    EXPECT_EQ(converted, 1);
}

// A hung converter is not tried here: this branch has no converter time limit yet, and a stop
// waits for the conversions in process to end.

}  // namespace
