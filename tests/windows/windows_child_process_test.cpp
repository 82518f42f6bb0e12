// The Windows process layer on Windows (Wine's, in `make test`): the command line's round trip
// through CommandLineToArgvW and the C runtime, both outputs at once, the job object ended by the
// limits with everything in it, batch files refused, and output in the OEM code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/process/child_process.h"
#include "engine/util/system_error_text.h"

using namespace tessivar;
using namespace std::chrono_literals;

namespace {

// The child is looked for beside the running test program: the module path is cut after its last
// backslash and the child's name put there, so both programs must lie in one folder. The result is
// UTF-8, as the arguments of `run_process` are.
std::string echo_child() {
    wchar_t path[MAX_PATH];
    const DWORD size = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring wide(path, size);
    wide = wide.substr(0, wide.find_last_of(L'\\') + 1) + L"process_echo_child.exe";
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // With -1 as input length the count includes the closing null, so the string is made one
    // shorter.
    std::string utf8(static_cast<std::size_t>(length - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// The mode stands in this process's environment, from which the child takes it, so the object must
// be alive when the child starts. Its end clears the variable, leaving the next test's child
// without a mode.
class EchoMode {
public:
    explicit EchoMode(const wchar_t* mode) {
        ::SetEnvironmentVariableW(L"PROCESS_ECHO_MODE", mode);
    }
    ~EchoMode() { ::SetEnvironmentVariableW(L"PROCESS_ECHO_MODE", nullptr); }
};

// Each argument is written with its length in bytes first: {"", "a b"} gives "0:;3:a b;" and an
// empty list gives "". The lengths keep empty arguments, and those holding ':' or ';',
// distinguishable.
std::string encoded(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments)
        text += std::to_string(argument.size()) + ":" + argument + ";";
    return text;
}

ProcessRun run_echo(const std::vector<std::string>& arguments, double time_limit = 60.0) {
    ProcessLimits limits;
    limits.time_limit_seconds = time_limit;
    return run_process(echo_child(), arguments, limits);
}

TEST(WindowsChildProcess, ArgumentsComeBackExactlyThroughBothParsers) {
    // On a Windows command line a backslash is literal unless a run of them meets a quote. Hence
    // backslashes alone, before a quote and at an argument's end, where a closing quote may
    // follow; empty arguments and blanks survive only when quoted.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-c", "-dng1.7", "-d", R"(Z:\out dir)", R"(Z:\in\IMG_1.CR2)"},
        {""},
        {"", "", "between empties", ""},
        {"with blank", "tab\there"},
        {R"(say "hi")", "\"", "\"\"", R"(a"b"c)"},
        {R"(C:\folder\)", R"(C:\folder\\)", "\\", "\\\\"},
        {R"(back\"quote)", R"(back\\"quote)", R"(\\\"three)", R"(trailing \)"},
        {R"(\\server\share\file name.CR2)", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "-leading"},
    };
    for (const auto& arguments : cases) {
        const ProcessRun run = run_echo(arguments);
        EXPECT_EQ(run.ended, ProcessEnd::Exited);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.stdout_text, encoded(arguments)) << "CommandLineToArgvW";
        EXPECT_EQ(run.stderr_text, encoded(arguments)) << "the C runtime";
    }
}

TEST(WindowsChildProcess, BothOutputsAreReadWholeAtOnce) {
    const EchoMode mode(L"flood");
    const ProcessRun run = run_echo({});
    EXPECT_EQ(run.ended, ProcessEnd::Exited);
    // 1 << 20 is 1048576 bytes on each stream, more than a pipe holds by default: reading one
    // stream to its end before the other would leave the child blocked on the second.
    EXPECT_EQ(run.stdout_text, std::string(1 << 20, 'o'));
    EXPECT_EQ(run.stderr_text, std::string(1 << 20, 'e'));
}

TEST(WindowsChildProcess, ExitStatusAndOutputInTheOemCodePage) {
    {
        // The inner block ends this mode before the next one is set.
        const EchoMode mode(L"exit");
        EXPECT_EQ(run_echo({}).exit_code, 7);
    }
    const EchoMode mode(L"oem");
    const ProcessRun run = run_echo({});
    // These two bytes are é in UTF-8, so both streams must come back converted from the code page.
    EXPECT_EQ(run.stdout_text, "\xc3\xa9");
    EXPECT_EQ(run.stderr_text, "\xc3\xa9");
}

// The time limit and a stop end the child's whole job: what it started goes with it. Both wait
// for the leaf to be running before they judge, so that a slow machine cannot end the child
// before it has started anything.
void expect_leaf_ended(const ProcessRun& run) {
    EXPECT_EQ(run.exit_code, -1);
    // An empty output has no process id to read, and `std::stoul` would throw on it.
    ASSERT_FALSE(run.stdout_text.empty());
    const DWORD leaf = static_cast<DWORD>(std::stoul(run.stdout_text));
    // A null handle counts as ended: the id no longer opens. Otherwise the process may still be on
    // its way out, so the wait allows it 10 seconds.
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, leaf);
    if (process != nullptr) {
        EXPECT_EQ(::WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "the leaf lives";
        ::CloseHandle(process);
    }
}

TEST(WindowsChildProcess, TheTimeLimitEndsTheChildWithEverythingItStarted) {
    const EchoMode mode(L"tree");
    // A limit that strikes before the leaf is up proves nothing: the next try gives it longer.
    ProcessRun run;
    // The limits run 1, 2, 4 and so on to 64 seconds, seven tries at most, stopping at the first
    // that yields the leaf's id. If none does, `expect_leaf_ended` fails on the empty output.
    for (double limit = 1.0; limit <= 64.0 && run.stdout_text.empty(); limit *= 2) {
        ProcessLimits limits;
        limits.time_limit_seconds = limit;
        run = run_process(echo_child(), {}, limits);
        EXPECT_EQ(run.ended, ProcessEnd::TimedOut);
    }
    expect_leaf_ended(run);
}

TEST(WindowsChildProcess, AStopEndsTheChildWithEverythingItStarted) {
    const EchoMode mode(L"tree");
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    // The process id in the name keeps test programs running side by side from seeing each other's
    // marker.
    const std::wstring marker =
        std::wstring(folder) + L"tessivar-leaf-" + std::to_wstring(::GetCurrentProcessId());
    ::DeleteFileW(marker.c_str());
    ::SetEnvironmentVariableW(L"PROCESS_ECHO_LEAF_FILE", marker.c_str());
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        // `ended` lets this thread leave when the run is over without a marker; otherwise the join
        // below would wait for ever.
        while (!ended && ::GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES)
            ::Sleep(10);
        stop = true;
    });
    ProcessLimits limits;
    limits.stop = &stop;
    limits.stop_grace = 1000ms;
    const ProcessRun run = run_process(echo_child(), {}, limits);
    ended = true;
    stopper.join();
    ::SetEnvironmentVariableW(L"PROCESS_ECHO_LEAF_FILE", nullptr);
    ::DeleteFileW(marker.c_str());
    EXPECT_EQ(run.ended, ProcessEnd::Stopped);
    expect_leaf_ended(run);
}

TEST(WindowsChildProcess, BatchFilesAndMissingProgramsAreRefused) {
    // Nothing here creates these files, so the refusal must come from the name alone, whatever its
    // case. Windows drops a trailing dot, so "convert.bat." would still open the batch file.
    for (const char* program :
         {R"(C:\tools\convert.bat)", R"(C:\tools\CONVERT.CMD)", R"(C:\tools\convert.bat.)"}) {
        try {
            run_process(program, {"-d", "x"});
            ADD_FAILURE() << program << " started";
        } catch (const std::exception& failure) {
            EXPECT_NE(failure_text(failure).find("is a batch file"), std::string::npos)
                << failure_text(failure);
        }
    }
    const std::string missing = R"(C:\no such folder\converter.exe)";
    try {
        run_process(missing, {});
        ADD_FAILURE() << "started";
    } catch (const std::exception& failure) {
        // The wording is that of Python's OSError, with the path's backslashes left single.
        EXPECT_EQ(failure_text(failure), "[Errno 2] No such file or directory: '" + missing + "'");
    }
}

}  // namespace
