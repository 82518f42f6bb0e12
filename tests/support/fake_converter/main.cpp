// A stand-in for the DNG converter. It accepts the converter's options in any order, "-d DIR"
// and one source file, and writes "{stem}.dng" into DIR: a TIFF byte-order header (as every DNG
// starts) and a small marker, followed by the source's bytes. Environment variables make it
// misbehave on purpose:
//   FAKE_DNG_EXIT=N           exit with status N (after writing, unless told otherwise)
//   FAKE_DNG_NO_OUTPUT=1      write nothing
//   FAKE_DNG_PARTIAL_CRASH=1  write half of the output, then crash (SIGABRT)
//   FAKE_DNG_SLEEP_MS=N       take N milliseconds from its start before writing
//   FAKE_DNG_GATE=file        create file.reached, then wait until file exists before writing,
//                             so that a test knows a conversion is in process and decides when
//                             it ends
//   FAKE_DNG_HANG=1           never end on its own; =tree: also start a child that never ends,
//                             both deaf to SIGTERM
//   FAKE_DNG_STDOUT=text      print text on standard output
//   FAKE_DNG_STDERR=text      print text on standard error
//   FAKE_DNG_ARGS_LOG=file    append the argument list, one line, to file
//   FAKE_DNG_OUTPUT=empty     write an empty output; =text: an output that is no DNG
//   FAKE_DNG_TOUCH_SOURCE=1   rewrite the source in place (same size) while converting it
// Built for Windows too, where it reads its arguments as UTF-16 and writes them to the log as
// UTF-8, so that tests can check what reached it through Wine.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::string utf8_of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The narrow argv of a Windows program holds the ANSI code page, which loses other letters.
std::vector<std::string> arguments_of(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(utf8_of(wide[i]));
    LocalFree(wide);
    return args;
}

fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string text_of(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}
#else
std::vector<std::string> arguments_of(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

fs::path path_of(const std::string& native) {
    return native;
}

std::string text_of(const fs::path& path) {
    return path.string();
}
#endif

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

bool takes_no_value(const std::string& arg) {
    static const std::vector<std::string> flags = {"-c",  "-l",  "-lossy", "-e",  "-u",
                                                   "-fl", "-mp", "-p0",    "-p1", "-p2"};
    for (const auto& flag : flags) {
        if (arg == flag) return true;
    }
    return arg.rfind("-dng", 0) == 0 || arg.rfind("-cr", 0) == 0;
}

int usage(const std::string& why) {
    std::cerr << "fake_dng_converter: " << why << "\n";
    return 2;
}

std::string stem_of(const fs::path& source) {
    std::string name = text_of(source.filename());
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

// The whole file in one read: the benchmarks time conversions that should cost what the sleep
// says, not a byte-by-byte copy.
std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::string body(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(body.data(), static_cast<std::streamsize>(body.size()))) return std::nullopt;
    return body;
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> args = arguments_of(argc, argv);
    if (const char* log = env("FAKE_DNG_ARGS_LOG")) {
        std::ofstream out(log, std::ios::app);
        for (std::size_t i = 0; i < args.size(); ++i)
            out << (i ? " " : "") << args[i];
        out << "\n";
    }

    std::optional<fs::path> out_dir;
    std::optional<fs::path> source;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-d") {
            if (i + 1 >= args.size()) return usage("-d needs a folder");
            out_dir = path_of(args[++i]);
        } else if (arg == "-side" || arg == "-o") {
            if (i + 1 >= args.size()) return usage(arg + " needs a value");
            ++i;
        } else if (!arg.empty() && arg[0] == '-' && takes_no_value(arg)) {
            continue;
        } else if (!source) {
            source = path_of(arg);
        } else {
            return usage("more than one source file: " + arg);
        }
    }
    if (!source) return usage("no source file");
    if (!out_dir) out_dir = source->parent_path();

    if (const char* text = env("FAKE_DNG_STDOUT")) std::cout << text << std::flush;
    if (const char* text = env("FAKE_DNG_STDERR")) std::cerr << text << std::flush;
    if (const char* hang = env("FAKE_DNG_HANG")) {
#ifdef _WIN32
        (void)hang;
        for (;;)
            ::Sleep(INFINITE);
#else
        if (std::string(hang) == "tree") {
            std::signal(SIGTERM, SIG_IGN);
            ::fork();
        }
        for (;;)
            ::pause();
#endif
    }
    if (const char* gate = env("FAKE_DNG_GATE")) {
        std::ofstream(path_of(std::string(gate) + ".reached")).put('\n');
        while (!fs::exists(path_of(gate)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (const char* ms = env("FAKE_DNG_SLEEP_MS")) {
        std::this_thread::sleep_until(started + std::chrono::milliseconds(std::atol(ms)));
    }
    const char* exit_text = env("FAKE_DNG_EXIT");
    const int exit_status = exit_text ? std::atoi(exit_text) : 0;
    if (env("FAKE_DNG_NO_OUTPUT")) return exit_status;

    const auto read = read_whole(*source);
    if (!read) return usage("cannot read " + text_of(*source));
    const std::string& body = *read;

    const fs::path target = *out_dir / path_of(stem_of(*source) + ".dng");
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return usage("cannot write " + text_of(target));
    if (const char* kind = env("FAKE_DNG_OUTPUT")) {
        out << (std::string(kind) == "empty" ? "" : "not a DNG\n");
        return exit_status;
    }
    if (env("FAKE_DNG_TOUCH_SOURCE")) {
        std::string changed = body;
        if (!changed.empty()) changed[0] = static_cast<char>(changed[0] ^ 0x20);
        std::ofstream(*source, std::ios::binary | std::ios::trunc) << changed;
    }
    const std::string header = std::string("II*\0", 4) + "FAKEDNG1\n";
    if (env("FAKE_DNG_PARTIAL_CRASH")) {
        out << header << body.substr(0, body.size() / 2) << std::flush;
        std::abort();
    }
    out << header << body;
    out.close();
    if (!out) return usage("write failed: " + text_of(target));
    return exit_status;
}
