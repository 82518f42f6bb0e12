// The child program of the Windows process layer's tests. With PROCESS_ECHO_MODE unset it writes
// its arguments as Windows split them, each as "<length>:<bytes>;" in UTF-8: on standard output
// as CommandLineToArgvW reads its command line, on standard error as the C runtime does (wmain's
// argv). Other modes:
//   flood  1 MiB on standard error, then 1 MiB on standard output
//   tree   starts itself in mode "leaf", writes the leaf's process id (also to the file named by
//          PROCESS_ECHO_LEAF_FILE, when set), and never ends
//   leaf   never ends
//   oem    "é" in the OEM code page on standard output, in UTF-8 on standard error
//   exit   ends with status 7
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8_of(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

void write_arguments(std::FILE* out, int count, wchar_t** arguments) {
    for (int i = 1; i < count; ++i) {
        const std::string argument = utf8_of(arguments[i]);
        std::fprintf(out, "%zu:", argument.size());
        std::fwrite(argument.data(), 1, argument.size(), out);
        std::fputc(';', out);
    }
    std::fflush(out);
}

void flood(std::FILE* out, char c) {
    const std::string block(4096, c);
    for (int i = 0; i < 256; ++i)
        std::fwrite(block.data(), 1, block.size(), out);
    std::fflush(out);
}

[[noreturn]] void wait_for_ever() {
    for (;;)
        ::Sleep(INFINITE);
}

int start_leaf() {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    ::SetEnvironmentVariableW(L"PROCESS_ECHO_MODE", L"leaf");
    std::wstring command_line = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(self, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &started)) {
        return 3;
    }
    std::printf("%lu", static_cast<unsigned long>(started.dwProcessId));
    std::fflush(stdout);
    if (const wchar_t* marker = ::_wgetenv(L"PROCESS_ECHO_LEAF_FILE")) {
        if (std::FILE* file = ::_wfopen(marker, L"w")) {
            std::fprintf(file, "%lu", static_cast<unsigned long>(started.dwProcessId));
            std::fclose(file);
        }
    }
    wait_for_ever();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const char* mode_text = std::getenv("PROCESS_ECHO_MODE");
    const std::string mode = mode_text != nullptr ? mode_text : "";
    if (mode == "flood") {
        flood(stderr, 'e');
        flood(stdout, 'o');
        return 0;
    }
    if (mode == "tree") return start_leaf();
    if (mode == "leaf") wait_for_ever();
    if (mode == "oem") {
        char oem[8] = {};
        const int size =
            ::WideCharToMultiByte(::GetOEMCP(), 0, L"\u00e9", 1, oem, sizeof oem, nullptr, nullptr);
        std::fwrite(oem, 1, static_cast<std::size_t>(size), stdout);
        std::fputs("\xc3\xa9", stderr);
        return 0;
    }
    if (mode == "exit") return 7;
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    write_arguments(stdout, count, arguments);
    ::LocalFree(arguments);
    write_arguments(stderr, argc, argv);
    return 0;
}
