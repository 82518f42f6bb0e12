// The process table on Windows: every process with its command line, which Windows keeps whole
// rather than as separate arguments, so a fragment is looked for in the whole line.
#include <string>
#include <vector>

#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include "support/process_table.h"

namespace tessivar::testing {

namespace {

constexpr auto PROCESS_COMMAND_LINE_INFORMATION = static_cast<PROCESSINFOCLASS>(60);

// The first call only measures and the second fills the text. Since length is given, no closing
// null is counted; a size of 0, on empty input or failure, gives an empty string.
std::string utf8_of(const wchar_t* wide, int length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
    return text;
}

std::string command_line_of(HANDLE process) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    std::vector<unsigned char> buffer(64 * 1024);
    ULONG length = 0;
    if (query == nullptr || query(process, PROCESS_COMMAND_LINE_INFORMATION, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &length) != 0) {
        return {};
    }
    // The buffer starts with a UNICODE_STRING whose Buffer points at the characters further on in
    // it. Length counts bytes, so 10 means 5 characters.
    const auto* line = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    return utf8_of(line->Buffer, line->Length / static_cast<int>(sizeof(wchar_t)));
}

template <typename Each>
void for_each_process_with(const std::string& fragment, Each each) {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        // The handle also carries the right to terminate, which ProcessSweep needs. A process that
        // refuses either right is passed over, also when only listing.
        const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                                             FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        DWORD code = 0;
        // An ended process can still be opened while some handle to it is held, so its exit code
        // is checked too.
        if (::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
            command_line_of(process).find(fragment) != std::string::npos) {
            each(static_cast<pid_t>(entry.th32ProcessID), process);
        }
        ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
}

}  // namespace

std::vector<pid_t> processes_with_argument(const std::string& fragment) {
    std::vector<pid_t> found;
    for_each_process_with(fragment, [&found](pid_t pid, HANDLE) { found.push_back(pid); });
    return found;
}

ProcessSweep::~ProcessSweep() {
    // Ending the process through the handle already matched avoids a second lookup by number,
    // which could by then belong to another process.
    for_each_process_with(fragment_, [](pid_t, HANDLE process) { ::TerminateProcess(process, 1); });
}

}  // namespace tessivar::testing
