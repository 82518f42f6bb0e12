// Configuration files that are broken in every way a hand or a crash can break them: each has a
// clear outcome, a rewrite never leaves a broken or half-written file behind, and what the user
// wrote is kept aside before a rewrite replaces it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/backup_check.h"
#include "support/cli_child.h"
#include "support/fault_tally.h"
#include "support/workspace.h"

namespace fs = std::filesystem;
using namespace tessivar::faults;
using tessivar::ConfigRecord;
using tessivar::testing::read_file;
using tessivar::testing::write_file;

namespace {

// Every key of the configuration with a value of the wrong type.
ConfigRecord all_keys_mistyped() {
    return ConfigRecord::parse(R"({
        "source": 5, "dest": ["d"], "adobe": {"x": 1}, "copy_jpg_only": "no",
        "copy_xmp_acr": 1, "copy_other_media": [], "copy_dng": {}, "compress_type": 5,
        "embed_raw": "x", "dng_version": 1.7, "cr_version": null, "side_limit": true,
        "fast_load": "false", "mp": [1], "preview": 2, "workers": "many", "dry_run": "",
        "db": 12, "log": false, "follow_symlinks": "yes", "paused_job": "no",
        "ui_refresh_rate": "fast", "lang": 3})");
}

// The same with working paths, so that a job does run on the mistyped rest.
ConfigRecord mistyped_but_runnable(const Workspace& ws) {
    ConfigRecord cfg = all_keys_mistyped();
    cfg["source"] = ws.src().string();
    cfg["dest"] = ws.dest().string();
    cfg["adobe"] = ws.config().at("adobe");
    return cfg;
}

struct BadConfig {
    std::string name;
    std::function<void(const Workspace&)> make;  // writes config.json
    int exit_status;                             // without --resume
    bool unusable = true;                        // no JSON object: reported, kept aside
};

void PrintTo(const BadConfig& c, std::ostream* out) {
    *out << c.name;
}

const BadConfig CASES[] = {
    {"folder",
     [](const Workspace& ws) {
         fs::remove(ws.config_file());
         fs::create_directory(ws.config_file());
     },
     2},
    {"empty", [](const Workspace& ws) { write_file(ws.config_file(), ""); }, 2},
    {"truncated",
     [](const Workspace& ws) {
         const std::string whole = ws.config().dump(2);
         write_file(ws.config_file(), whole.substr(0, whole.size() / 2));
     },
     2},
    {"array", [](const Workspace& ws) { write_file(ws.config_file(), "[1, 2, 3]"); }, 2},
    {"byte_order_mark",
     [](const Workspace& ws) { write_file(ws.config_file(), "\xef\xbb\xbf" + ws.config().dump()); },
     2},
    {"every_key_mistyped",
     [](const Workspace& ws) { write_file(ws.config_file(), all_keys_mistyped().dump(2)); }, 2,
     false},
    {"mistyped_but_runnable",
     [](const Workspace& ws) { write_file(ws.config_file(), mistyped_but_runnable(ws).dump(2)); },
     0, false},
};

class BrokenConfiguration : public ::testing::TestWithParam<BadConfig> {};

}  // namespace

TEST_P(BrokenConfiguration, RunEndsClearlyAndTheFileIsUntouched) {
    InjectedFault fault;
    const BadConfig& c = GetParam();
    Workspace ws;
    write_file(ws.src() / "a.jpg", "picture");
    c.make(ws);
    const bool is_file = fs::is_regular_file(ws.config_file());
    const std::string before = is_file ? read_file(ws.config_file()) : std::string();

    const CliOutcome run = run_cli(ws.root());
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out << run.err;
    if (c.exit_status == 2) {
        EXPECT_NE(run.out.find("STATUS: Errore: sorgente non valida"), std::string::npos)
            << run.out << run.err;
    }
    EXPECT_EQ(run.out.find("Configurazione non utilizzabile: config.json: ") == 0, c.unusable)
        << run.out;
    EXPECT_EQ(fs::is_regular_file(ws.config_file()), is_file);
    if (is_file) {
        EXPECT_EQ(read_file(ws.config_file()), before) << "a run without --resume rewrote it";
    }
}

TEST_P(BrokenConfiguration, RewriteLeavesAWholeObjectOrTheOldFile) {
    InjectedFault fault;
    const BadConfig& c = GetParam();
    Workspace ws;
    write_file(ws.src() / "a.jpg", "picture");
    c.make(ws);
    const bool is_file = fs::is_regular_file(ws.config_file());
    const std::string before = is_file ? read_file(ws.config_file()) : std::string();

    const CliOutcome run = run_cli(ws.root(), {"--resume"});
    EXPECT_EQ(run.signal, 0) << run.err;
    const fs::path kept = ws.root() / "config.json.invalid";
    if (is_file && c.unusable) {
        EXPECT_EQ(read_file(kept), before) << "the user's file is lost";
    } else {
        EXPECT_FALSE(fs::exists(kept));
    }
    if (!is_file) {
        // Nothing can be renamed over a folder: the write fails and says so.
        EXPECT_EQ(run.exit_status, 2) << run.out << run.err;
        EXPECT_FALSE(run.err.empty());
        EXPECT_TRUE(fs::is_directory(ws.config_file()));
    } else {
        const auto reread = nlohmann::ordered_json::parse(read_file(ws.config_file()));
        EXPECT_TRUE(reread.is_object());
        EXPECT_EQ(reread.at("paused_job"), false);
    }
    for (const auto& entry : fs::directory_iterator(ws.root())) {
        const std::string name = entry.path().filename().string();
        // A job's lock stays beside its state file: the operating system's lock, not the file,
        // is what holds.
        EXPECT_TRUE(name == "config.json" || name == "config.json.invalid" || name == "src" ||
                    name == "dest" || name == "state.db" || name == "logs" ||
                    name == "tessivar_state.db" || name == "state.db.lock" ||
                    name == "tessivar_state.db.lock")
            << "left behind: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenConfiguration, ::testing::ValuesIn(CASES),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(ReadOnlyConfiguration, RunsButAFailedRewriteKeepsTheFile) {
    if (!can_run_as_nobody())
        GTEST_SKIP() << "cannot drop to uid " << NOBODY_ID << " with setpriv here";
    InjectedFault fault;
    Workspace ws;
    write_file(ws.src() / "a.jpg", "picture");
    ws.set({{"paused_job", true}});
    ws.give_to_nobody();
    // The file and its folder stay root's: the runner may read them, not replace them.
    const fs::path folder = ws.root() / "settings";
    fs::create_directory(folder);
    fs::copy_file(ws.config_file(), folder / "config.json");
    fs::permissions(folder / "config.json",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = read_file(folder / "config.json");
    const std::string config_arg = "--config=" + (folder / "config.json").string();

    const CliOutcome plain = run_cli(ws.root(), {config_arg}, {}, RunAs::Nobody);
    EXPECT_EQ(plain.exit_status, 0) << plain.out << plain.err;
    const CliOutcome resumed = run_cli(ws.root(), {config_arg, "--resume"}, {}, RunAs::Nobody);
    EXPECT_EQ(resumed.exit_status, 2) << resumed.out << resumed.err;
    EXPECT_NE(resumed.err.find("Permission denied"), std::string::npos) << resumed.err;
    EXPECT_EQ(read_file(folder / "config.json"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A file the runner may not read: it keeps a second name when the runner may make one, and is
// never replaced while it has none.
TEST(UnreadableConfiguration, IsKeptAsideOrNeverReplaced) {
    if (!can_run_as_nobody())
        GTEST_SKIP() << "cannot drop to uid " << NOBODY_ID << " with setpriv here";
    struct Case {
        const char* name;
        uid_t owner;  // the kernel lets only the owner link a file it cannot read
        bool can_keep;
    };
    for (const Case& c : {Case{"runner's own", NOBODY_ID, true}, Case{"root's", 0, false}}) {
        SCOPED_TRACE(c.name);
        InjectedFault fault;
        Workspace ws;
        write_file(ws.src() / "a.jpg", "picture");
        ws.set({{"paused_job", true}});
        const std::string before = read_file(ws.config_file());
        ws.give_to_nobody();
        ASSERT_EQ(::chown(ws.config_file().c_str(), c.owner, c.owner), 0);
        fs::permissions(ws.config_file(), fs::perms::none);

        const CliOutcome resumed = run_cli(ws.root(), {"--resume"}, {}, RunAs::Nobody);

        // On the defaults the source is empty, so even a job that starts is refused.
        EXPECT_EQ(resumed.exit_status, 2) << resumed.out << resumed.err;
        EXPECT_NE(resumed.err.find("Configurazione non utilizzabile: config.json: [Errno 13]"),
                  std::string::npos)
            << resumed.err;
        const fs::path kept = ws.root() / "config.json.invalid";
        if (c.can_keep) {
            EXPECT_EQ(read_file(kept), before);
            EXPECT_EQ(ConfigRecord::parse(read_file(ws.config_file())).at("paused_job"), false);
        } else {
            EXPECT_NE(resumed.err.find("tessivar-cli: cannot keep a copy"), std::string::npos)
                << resumed.err;
            EXPECT_FALSE(fs::exists(kept));
            EXPECT_EQ(read_file(ws.config_file()), before);
        }
    }
}
