// Failures of single file-system calls, made on purpose: whatever fails, no earlier file is lost,
// no temporary file stays behind, and the failure is told in the words the user sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/convert/converter.h"
#include "engine/dng_engine.h"
#include "engine/fs/failing_file_system.h"
#include "engine/fs/file_io.h"
#include "engine/fs/read_blocks.h"
#include "engine/fs/sha1.h"
#include "engine/job/file_copy.h"
#include "engine/job/scan_files.h"
#include "engine/job/staging_folders.h"
#include "engine/settings/config.h"
#include "engine/settings/config_keep_aside.h"
#include "engine/settings/job_settings.h"
#include "engine/state/state_db.h"
#include "engine/util/system_error_text.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// Sorted because a directory iterator gives entries in no fixed order. Comparing the whole list
// also exposes leftover temporary files, whatever their names.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string text_of(const std::system_error& failure) {
    return failure_text(failure);
}

// Starts with `prefix`.
::testing::AssertionResult starts_with(const std::string& text, const std::string& prefix) {
    // With position 0, rfind can only match at the very start, so it never searches the rest of
    // the text.
    if (text.rfind(prefix, 0) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "'" << text << "' does not start with '" << prefix << "'";
}

// A source of several blocks, so that a copy makes more than one write.
std::string several_blocks() {
    std::string content;
    // Stops once at least 3 MiB (3,145,728 bytes) are there. The running number makes the lines
    // differ, so a block lost, repeated or swapped changes the content.
    for (int i = 0; content.size() < 3 * (1 << 20); ++i)
        content += "line " + std::to_string(i) + " of a photograph's bytes\n";
    return content;
}

// Puts the failing file system in place for the whole test. in_place_ is built from files_, so it
// is declared after it and destroyed before it.
class FileFaults : public ::testing::Test {
protected:
    TempDir dir_;
    FailingFileSystem files_;
    FileSystemInPlace in_place_{files_};
};

struct CopyFault {
    const char* name;
    FileCall call;
    int error;
    // Counted from 1 among calls of that kind, so 2 lets the first call through and fails the
    // second.
    int nth;
    // Which path the failure names: 's' the source, 't' the temporary file, 'r' the temporary
    // file and the target.
    char names;
};

TEST_F(FileFaults, AFailedCopyLeavesTheEarlierTargetWholeAndNoTemporaryFile) {
    // The counts follow the order of the copy's calls: the first open is the source and the second
    // the temporary file. The second read or write fails with part of the content already handled.
    const CopyFault faults[] = {
        {"disk full on the first write", FileCall::write, ENOSPC, 1, 't'},
        {"disk full half way", FileCall::write, ENOSPC, 2, 't'},
        {"input/output error reading", FileCall::read, EIO, 2, 's'},
        {"no room for the temporary file", FileCall::open, ENOSPC, 2, 't'},
        {"close reports a late write error", FileCall::close, EIO, 1, 't'},
        {"times refused", FileCall::set_times, EPERM, 1, 't'},
        {"rename refused", FileCall::replace, EACCES, 1, 'r'},
        {"source gone at open", FileCall::open, ENOENT, 1, 's'},
    };
    const std::string content = several_blocks();
    const fs::path src = dir_ / "src" / "a.jpg";
    const fs::path target = dir_ / "dest" / "a.jpg";
    write_file(src, content);
    write_file(target, "the earlier backup");
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        // The faults are not cleared between rounds, so each copy has to use up its own. One left
        // armed would surface in a later round with the wrong error.
        files_.fail(fault.call, fault.error, fault.nth);
        try {
            copy_file_atomically(src.string(), target.string());
            // Reached when the fault never fired or was swallowed; without it such a round would
            // pass unnoticed.
            ADD_FAILURE() << "the copy went through";
        } catch (const std::system_error& failure) {
            EXPECT_EQ(failure.code().value(), fault.error);
            // For ENOSPC on Linux this gives "[Errno 28] No space left on device: '", which the
            // path must follow directly.
            const std::string errno_text =
                "[Errno " + std::to_string(fault.error) + "] " + std::strerror(fault.error) + ": '";
            // The rest of a temporary name is not known to the test, so only its folder and fixed
            // beginning are compared.
            const std::string named =
                fault.names == 's' ? src.string() : (dir_ / "dest" / ".tessivar-tmp-").string();
            EXPECT_TRUE(starts_with(text_of(failure), errno_text + named));
            // A rename involves two paths, and the message must also give the target after the
            // arrow.
            if (fault.names == 'r') {
                EXPECT_NE(text_of(failure).find("' -> '" + target.string() + "'"),
                          std::string::npos);
            }
        }
        // Checked after every fault, so that each round also starts from the same untouched
        // target.
        EXPECT_EQ(read_file(target), "the earlier backup");
        EXPECT_EQ(names_in(dir_ / "dest"), std::vector<std::string>{"a.jpg"});
    }
}

TEST_F(FileFaults, InterruptedAndShortCallsAreRetriedAndTheCopyIsWhole) {
    const std::string content = several_blocks();
    const fs::path src = dir_ / "src" / "a.jpg";
    const fs::path target = dir_ / "dest" / "a.jpg";
    write_file(src, content);
    fs::create_directories(target.parent_path());
    // The first write takes only 1000 bytes, the second is interrupted and the third takes a
    // single byte. The copy must go on each time from the first byte not yet written, or the
    // target would have gaps or repeats.
    files_.fail(FileCall::read, EINTR, 1);
    files_.fail(FileCall::write, EINTR, 2);
    files_.shorten_write(1000, 1);
    files_.shorten_write(1, 3);

    const CopiedFile copied = copy_file_atomically(src.string(), target.string());

    EXPECT_EQ(read_file(target), content);
    // The digest made during the copy must equal one from a fresh read of the source, so the
    // retries neither skipped nor hashed bytes twice.
    EXPECT_EQ(copied.sha1, sha1_of_file(src.string()));
    EXPECT_EQ(copied.size, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(names_in(dir_ / "dest"), std::vector<std::string>{"a.jpg"});
}

TEST_F(FileFaults, AFailedCopyIsReportedAsTheFilesErrorAndRecordedSo) {
    ConfigRecord cfg = job_config(dir_.path());
    write_file(dir_ / "src" / "a.jpg", several_blocks());
    write_file(dir_ / "dest" / "a.jpg", "the earlier backup");
    DngEngine engine(dir_ / "config.json");
    // The fault lasts from the first write on, so another attempt at the copy could not succeed
    // and hide the failure.
    files_.fail(FileCall::write, ENOSPC, 1, FailingFileSystem::EVERY_CALL_AFTER);

    // Handles one file directly, without starting a job, which lets the test look at the returned
    // result itself.
    const FileResult result = engine._process_single(
        (dir_ / "src" / "a.jpg").string(), (dir_ / "src").string(), (dir_ / "dest").string(),
        fake_converter_path(), read_settings(cfg), false, (dir_ / "state.db").string());

    EXPECT_EQ(result.status, FileOutcome::Error);
    EXPECT_TRUE(starts_with(result.note, "copy failed: [Errno 28] No space left on device: '" +
                                             (dir_ / "dest" / ".tessivar-tmp-").string()));
    EXPECT_EQ(read_file(dir_ / "dest" / "a.jpg"), "the earlier backup");
    EXPECT_EQ(names_in(dir_ / "dest"), std::vector<std::string>{"a.jpg"});
    StateDB state((dir_ / "state.db").string());
    // The row is looked up by the canonical source path, so a temporary folder reached through a
    // symbolic link is still found.
    EXPECT_EQ(state.get(fs::canonical(dir_ / "src" / "a.jpg").string())->status, "error");
}

struct ConversionFault {
    const char* name;
    FileCall call;
    int error;
    const char* note_start;  // the note, up to the path it names
    const char* named;       // what the path names: the staging folder or its output
};

TEST_F(FileFaults, AFailedConversionLeavesNoOutputAndNoStagingFolder) {
    // One fault strikes before there is a staging folder, the other when the converted file
    // already lies in one. The second round therefore tests the clean-up.
    const ConversionFault faults[] = {
        {"no room for a staging folder", FileCall::make_folder, ENOSPC,
         "[Errno 28] No space left on device: '", ".tessivar-stage-"},
        {"the converted file cannot be flushed", FileCall::flush, EIO,
         "[Errno 5] Input/output error: '", ".tessivar-stage-"},
    };
    ConfigRecord cfg = job_config(dir_.path());
    write_file(dir_ / "src" / "a.CR2", "raw bytes of a photograph");
    fs::create_directories(dir_ / "dest");
    DngEngine engine(dir_ / "config.json");
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        files_.fail(fault.call, fault.error, 1, FailingFileSystem::EVERY_CALL_AFTER);
        const FileResult result = engine._process_single(
            (dir_ / "src" / "a.CR2").string(), (dir_ / "src").string(), (dir_ / "dest").string(),
            fake_converter_path(), read_settings(cfg), false, (dir_ / "state.db").string());
        // Needed because these faults last: a make_folder still failing would end the second round
        // before it reached its flush.
        files_.clear_faults();

        EXPECT_EQ(result.status, FileOutcome::Error);
        EXPECT_TRUE(
            starts_with(result.note, fault.note_start + (dir_ / "dest" / fault.named).string()));
        // dest was created empty, so anything found here is an output or staging folder left by
        // the failed conversion.
        EXPECT_TRUE(names_in(dir_ / "dest").empty());
    }
}

// A folder given back is normally kept for the next take. If it cannot be listed, nobody can tell
// whether it still holds files, so it must be deleted instead.
TEST_F(FileFaults, StagingFolderThatCannotBeListedIsRemovedNotReused) {
    fs::create_directories(dir_ / "dest");
    StagingFolders folders;
    const std::string first = folders.take((dir_ / "dest").string());
    files_.fail(FileCall::list_folder, EIO);
    folders.give_back((dir_ / "dest").string(), first);
    EXPECT_FALSE(fs::exists(first));
    // The next take must hand out a different path, which shows that the removed folder is not
    // still remembered as free.
    EXPECT_NE(folders.take((dir_ / "dest").string()), first);
}

struct ConfigFault {
    const char* name;
    FileCall call;
    int error;
    const char* text;  // before the quoted name
    // True when the message quotes the configuration's own path, false when it quotes the
    // temporary file beside it.
    bool names_target;
};

TEST_F(FileFaults, AFailedConfigurationWriteKeepsTheOldConfigurationWhole) {
    // The rows follow the write from start to finish: create, write, flush, close, then rename
    // over the old file. Until that rename succeeds, the old configuration is the one in place.
    const ConfigFault faults[] = {
        {"no temporary file", FileCall::open, ENOSPC, "cannot create a temporary file for ", true},
        {"disk full", FileCall::write, ENOSPC, "cannot write ", false},
        {"flush fails", FileCall::flush, EIO, "cannot flush ", false},
        {"close fails", FileCall::close, EIO, "cannot close ", false},
        {"rename refused", FileCall::replace, EACCES, "cannot replace ", true},
    };
    const fs::path path = dir_ / "config.json";
    write_file(path, "{\"workers\": 2}\n");
    const std::string old_content = read_file(path);
    ConfigRecord record = ConfigRecord::object();
    record["workers"] = 7;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        files_.fail(fault.call, fault.error);
        try {
            write_config_file(path, record);
            ADD_FAILURE() << "the write went through";
        } catch (const std::system_error& failure) {
            EXPECT_EQ(failure.code().value(), fault.error);
            // The temporary file's name is the configuration's path plus ".tmp." and an ending
            // that the test leaves open.
            const std::string named = fault.names_target ? path.string() : path.string() + ".tmp.";
            // The inner parentheses build a std::string first; without them two character pointers
            // would be added, which does not compile.
            EXPECT_TRUE(starts_with(text_of(failure), fault.text + ("\"" + named)));
        }
        EXPECT_EQ(read_file(path), old_content);
        // The temporary file is made in this same folder, so a forgotten one would show up in the
        // list.
        EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"config.json"});
    }
}

TEST_F(FileFaults, AnInterruptedConfigurationWriteIsRetriedAndFlushed) {
    const fs::path path = dir_ / "config.json";
    write_file(path, "{\"workers\": 2}\n");
    ConfigRecord record = ConfigRecord::object();
    record["workers"] = 7;
    // The first write is interrupted and the second takes just 3 bytes, so the content goes out in
    // several calls.
    files_.fail(FileCall::write, EINTR);
    files_.shorten_write(3, 2);
    write_config_file(path, record);
    EXPECT_EQ(read_file(path), format_config(record));
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"config.json"});
    // Retried writes must not multiply the flushes: the file is flushed once when whole, and its
    // folder once so that the rename lasts too.
    EXPECT_EQ(files_.calls(FileCall::flush), 1);
    EXPECT_EQ(files_.calls(FileCall::flush_folder), 1);
}

TEST_F(FileFaults, AConfigurationKeptAsideIsWholeOrNotThere) {
    const fs::path path = dir_ / "config.json";
    write_file(path, "{broken");
    // The first write takes 2 of the 7 bytes and the second finds the disk full, so a partial copy
    // exists when the failure comes. Without the shortened write, a single call could finish the
    // copy and the fault would never fire.
    files_.fail(FileCall::write, ENOSPC, 2);
    files_.shorten_write(2, 1);
    try {
        keep_config_aside(path, std::string("{broken"));
        ADD_FAILURE() << "a copy was kept";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(text_of(failure), "cannot keep a copy as \"" + path.string() + ".invalid\"");
    }
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"config.json"});

    // Unreadable, so kept by a second name; a link refused leaves no name either.
    files_.fail(FileCall::link, EMLINK);
    // Passing no content means that the file could not be read, which selects the link instead of
    // a written copy.
    EXPECT_THROW(keep_config_aside(path, std::nullopt), std::system_error);
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"config.json"});

    files_.fail(FileCall::write, EINTR);
    // Gets the plain ".invalid" name, so neither failed attempt left that name taken.
    EXPECT_EQ(keep_config_aside(path, std::string("{broken")),
              fs::path(path.string() + ".invalid"));
    EXPECT_EQ(read_file(path.string() + ".invalid"), "{broken");
}

TEST_F(FileFaults, BlockReadsRetryInterruptionsAndStopAtTheFirstError) {
    const std::string content = several_blocks();
    write_file(dir_ / "a.jpg", content);
    // Both ways of reading must give the same bytes and the same error codes.
    for (const bool take_turns : {false, true}) {
        SCOPED_TRACE(take_turns ? "two threads" : "one thread");
        OpenFile file;
        ASSERT_EQ(file.open((dir_ / "a.jpg").string(), OpenFor::reading), 0);
        BlockBuffers buffers;
        std::string read;
        const auto consume = [&](const unsigned char* data, std::size_t size) {
            read.append(reinterpret_cast<const char*>(data), size);
        };
        files_.fail(FileCall::read, EINTR, 2);
        // Returns 0 on success and the errno value on failure, rather than throwing.
        EXPECT_EQ(read_blocks(file.get(), 1 << 20, buffers, consume, take_turns), 0);
        EXPECT_EQ(read, content);

        read.clear();
        // The very first read fails, so consume must not be called with any data, not even a stale
        // buffer from the pass before.
        files_.fail(FileCall::read, EIO, 1, FailingFileSystem::EVERY_CALL_AFTER);
        EXPECT_EQ(read_blocks(file.get(), 1 << 20, buffers, consume, take_turns), EIO);
        EXPECT_TRUE(read.empty());
        files_.clear_faults();
    }
}

TEST_F(FileFaults, AFolderThatCannotBeListedIsToldAndLeftOut) {
    write_file(dir_ / "src" / "top.jpg", "top");
    write_file(dir_ / "src" / "sub" / "below.jpg", "below");
    ScanOptions options;
    std::vector<std::pair<std::string, int>> unreadable;
    // Receives the folder and the errno value, and the scan carries on after it returns.
    options.on_unreadable = [&](const std::string& folder, int error) {
        unreadable.emplace_back(folder, error);
    };
    std::vector<std::string> found;
    // The first listing is src itself and the second is sub, so top.jpg is still found while
    // below.jpg is left out.
    files_.fail(FileCall::list_folder, EIO, 2);
    scan_files((dir_ / "src").string(), options,
               [&](std::string&& path) { found.push_back(path); });
    EXPECT_EQ(found, std::vector<std::string>{(dir_ / "src" / "top.jpg").string()});
    const std::vector<std::pair<std::string, int>> expected = {
        {(dir_ / "src" / "sub").string(), EIO}};
    EXPECT_EQ(unreadable, expected);
}

// A flush of the destination that fails may have lost what was written: the job fails, its rows
// are not saved, and the next run makes the outputs again instead of trusting them.
TEST_F(FileFaults, AFailedFlushOfTheDestinationFailsTheJobAndTheNextRunCopiesAgain) {
    const ConfigRecord cfg = job_config(dir_.path());
    write_file(dir_ / "src" / "a.jpg", "a photograph");
    write_file(dir_ / "src" / "b.jpg", "another");
    DngEngine engine(dir_ / "config.json");
    engine.set_config(cfg);
    // The copies themselves succeed; only the flush that follows them fails, and keeps failing for
    // the whole run.
    files_.fail(FileCall::flush_file_system, EIO, 1, FailingFileSystem::EVERY_CALL_AFTER);

    const std::vector<EngineEvent> failed = run_job(engine);
    EXPECT_EQ(status_texts(failed).back(), "Errore");
    const std::vector<std::string> logs = log_texts(failed);
    // Both files' rows must be given up together. The search stops after the error number, leaving
    // the system's wording open.
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const std::string& text) {
        return text.find("stato non salvato per 2 file ([Errno 5] ") != std::string::npos;
    })) << ::testing::PrintToString(logs);

    // The second run uses the same engine, so the earlier failure must not linger in its memory
    // either.
    files_.clear_faults();
    const std::vector<EngineEvent> again = run_job(engine);
    EXPECT_EQ(status_texts(again).back(), "Completato");
    for (const FileResult& result : results_of(again))
        EXPECT_EQ(result.status, FileOutcome::Copied) << result.src;
    EXPECT_EQ(read_file(dir_ / "dest" / "a.jpg"), "a photograph");
}

}  // namespace
