/*
 * Checks that a program which cannot be started makes run_converter throw, with a text made of the
 * error number, its message and the quoted path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/convert/converter.h"
#include "engine/util/system_error_text.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace tessivar;
using namespace tessivar::testing;

namespace {

// A converter that cannot be started reads like the engine's other system errors.
TEST(ConverterStart, FailureReadsLikeASystemError) {
#ifdef _WIN32
    GTEST_SKIP() << "execute bits and exec's errors are POSIX's; the Windows process layer's "
                    "tests cover its start failures";
#else
    TempDir dir;
    write_file(dir / "not-executable", "#!/bin/sh\n");
    ::chmod((dir / "not-executable").c_str(), 0644);
    fs::create_directory(dir / "folder");
    write_file(dir / "garbage", "no program at all");
    ::chmod((dir / "garbage").c_str(), 0755);
    // A missing file gives ENOENT, a file without execute bits and a folder both give EACCES, and
    // an executable file of no known format gives ENOEXEC. That last one must not be handed to a
    // shell as a script.
    const struct {
        std::string program;
        std::string text;
    } cases[] = {
        {(dir / "missing").string(), "[Errno 2] No such file or directory: '"},
        {(dir / "not-executable").string(), "[Errno 13] Permission denied: '"},
        {(dir / "folder").string(), "[Errno 13] Permission denied: '"},
        {(dir / "garbage").string(), "[Errno 8] Exec format error: '"},
    };
    for (const auto& c : cases) {
        try {
            run_converter(c.program, {"-d", dir.path().string(), "x.CR2"});
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining programs.
            ADD_FAILURE() << c.program << " started";
        } catch (const std::exception& failure) {
            EXPECT_EQ(failure_text(failure), c.text + c.program + "'");
        }
    }
#endif
}

}  // namespace
