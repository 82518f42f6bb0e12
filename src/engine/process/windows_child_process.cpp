#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/process/child_process.h"
#include "engine/process/output_text.h"
#include "engine/process/process_wait.h"
#include "engine/process/windows_command_line.h"
#include "engine/util/system_error_text.h"
#include "engine/util/wine_fork_lock.h"

namespace tessivar {

namespace {

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Handle() { close(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void close() {
        if (handle_ != nullptr) ::CloseHandle(std::exchange(handle_, nullptr));
    }

private:
    HANDLE handle_ = nullptr;
};

// The failure of a program that cannot be started, worded like the engine's other system errors
// where the two systems have the same error.
std::system_error start_failure(DWORD error, const std::string& program) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return os_error(ENOENT, program);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_DIRECTORY:
            return os_error(EACCES, program);
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        case ERROR_BAD_FORMAT:
            return os_error(ENOEXEC, program);
        case ERROR_FILENAME_EXCED_RANGE:
            return os_error(ENAMETOOLONG, program);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return os_error(ENOMEM, program);
        default:
            break;
    }
    const std::error_code code(static_cast<int>(error), std::system_category());
    return std::system_error(
        code, "[WinError " + std::to_string(error) + "] " + code.message() + ": '" + program + "'");
}

std::wstring wide_of(const std::string& utf8, const std::string& program) {
    if (utf8.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) throw os_error(EINVAL, program);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          wide.data(), size);
    return wide;
}

std::string utf8_of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
}

// What a console program wrote, as UTF-8. A child started without a window writes to a console
// of its own, in the system's OEM code page; output that is UTF-8 already is taken as it is.
std::string text_of_output(const std::string& bytes) {
    if (is_utf8(bytes)) return bytes;
    const UINT code_page = ::GetOEMCP();
    const int size = ::MultiByteToWideChar(code_page, 0, bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0) return utf8_with_replacements(bytes);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                          size);
    return utf8_of(wide);
}

std::wstring absolute_path(const std::wstring& path, const std::string& program) {
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) throw start_failure(::GetLastError(), program);
    std::wstring absolute(size, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), size, absolute.data(), nullptr);
    absolute.resize(written);
    return absolute;
}

// One output of the child, read with overlapped I/O on the parent's end of a named pipe, so that
// one thread reads both outputs and waits for the child's end at once.
class OutputPipe {
public:
    explicit OutputPipe(const std::string& program) {
        static std::atomic<unsigned> serial{0};
        const std::wstring name = L"\\\\.\\pipe\\tessivar-child-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(serial++);
        pipe_ = Handle(::CreateNamedPipeW(
            name.c_str(),
            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            BUFFER_SIZE, 0, nullptr));
        if (!pipe_) throw start_failure(::GetLastError(), program);
        // The child's end is the only handle made inheritable; it writes to it as to any file.
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        child_end_ = Handle(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!child_end_) throw start_failure(::GetLastError(), program);
        event_ = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event_) throw start_failure(::GetLastError(), program);
        overlapped_.hEvent = event_.get();
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    ~OutputPipe() { cancel(); }

    HANDLE child_end() const { return child_end_.get(); }
    HANDLE event() const { return event_.get(); }
    bool reading() const { return pending_; }
    const std::string& bytes() const { return bytes_; }

    // Once the child holds its copy of the write end: a pipe whose writers are all gone reads
    // as ended.
    void start_reading() {
        child_end_.close();
        read_on();
    }

    // The pending read has completed: takes its bytes and starts the next one.
    void take_completed() {
        DWORD got = 0;
        pending_ = false;
        if (!::GetOverlappedResult(pipe_.get(), &overlapped_, &got, FALSE)) {
            open_ = false;
            return;
        }
        bytes_.append(buffer_.data(), got);
        read_on();
    }

    // Gives up the pending read, keeping what it got.
    void cancel() {
        if (!pending_) return;
        ::CancelIoEx(pipe_.get(), &overlapped_);
        DWORD got = 0;
        if (::GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE)) {
            bytes_.append(buffer_.data(), got);
        }
        pending_ = false;
        open_ = false;
    }

private:
    static constexpr DWORD BUFFER_SIZE = 65536;

    // Reads until a read is left pending or the pipe has ended.
    void read_on() {
        while (open_) {
            ::ResetEvent(event_.get());
            DWORD got = 0;
            if (::ReadFile(pipe_.get(), buffer_.data(), BUFFER_SIZE, &got, &overlapped_)) {
                bytes_.append(buffer_.data(), got);
                continue;
            }
            if (::GetLastError() == ERROR_IO_PENDING) {
                pending_ = true;
                return;
            }
            open_ = false;  // ERROR_BROKEN_PIPE: every writer has closed its end
        }
    }

    Handle pipe_;
    Handle child_end_;
    Handle event_;
    OVERLAPPED overlapped_{};
    std::array<char, BUFFER_SIZE> buffer_{};
    std::string bytes_;
    bool pending_ = false;
    bool open_ = true;
};

// A started child in a job object of its own: it and everything it starts are ended together,
// by the limits or when this process goes.
class RunningChild {
public:
    RunningChild(const std::string& program, const std::vector<std::string>& arguments)
        : output_(program), errors_(program) {
        if (is_batch_file(program)) {
            throw std::system_error(ENOEXEC, std::generic_category(),
                                    "'" + program +
                                        "' is a batch file, which cmd.exe would run with its "
                                        "arguments split by rules of its own; give a program");
        }
        const std::wstring application = absolute_path(wide_of(program, program), program);
        std::wstring command_line =
            wide_of(windows_command_line(utf8_of(application), arguments), program);

        job_ = Handle(::CreateJobObjectW(nullptr, nullptr));
        if (!job_) throw start_failure(::GetLastError(), program);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION job_limits{};
        job_limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &job_limits,
                                       sizeof job_limits)) {
            throw start_failure(::GetLastError(), program);
        }

        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!input) throw start_failure(::GetLastError(), program);

        // Only the child's three ends are inherited, whatever other threads have open meanwhile.
        std::array<HANDLE, 3> inherited{input.get(), output_.child_end(), errors_.child_end()};
        SIZE_T list_size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
        std::vector<char> list_storage(list_size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
        if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) {
            throw start_failure(::GetLastError(), program);
        }
        const bool listed = ::UpdateProcThreadAttribute(
            attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
            sizeof(HANDLE) * inherited.size(), nullptr, nullptr);
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = inherited[0];
        startup.StartupInfo.hStdOutput = inherited[1];
        startup.StartupInfo.hStdError = inherited[2];
        startup.lpAttributeList = attributes;
        PROCESS_INFORMATION started{};
        BOOL created = FALSE;
        DWORD create_error = ERROR_SUCCESS;
        {
            // One start at a time, and none while the first hash loads bcrypt.dll: on Windows a
            // start takes milliseconds against a conversion's seconds.
            const std::lock_guard one_at_a_time(wine_fork_lock());
            // Created suspended, so that it is in the job before it can start anything.
            created =
                listed &&
                ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                     EXTENDED_STARTUPINFO_PRESENT,
                                 nullptr, nullptr, &startup.StartupInfo, &started);
            create_error = ::GetLastError();
        }
        ::DeleteProcThreadAttributeList(attributes);
        if (!created) throw start_failure(create_error, program);
        process_ = Handle(started.hProcess);
        const Handle thread(started.hThread);
        if (!::AssignProcessToJobObject(job_.get(), process_.get())) {
            const DWORD error = ::GetLastError();
            ::TerminateProcess(process_.get(), 1);
            ::WaitForSingleObject(process_.get(), INFINITE);
            throw start_failure(error, program);
        }
        ::ResumeThread(thread.get());
        output_.start_reading();
        errors_.start_reading();
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild() {
        if (job_) ::TerminateJobObject(job_.get(), 1);
    }

    // Reads both outputs as they come, for at most `slice`; whether the child has ended.
    bool wait_for_end(std::chrono::milliseconds slice) {
        const auto deadline = ProcessClock::now() + slice;
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - ProcessClock::now());
            const DWORD wait_ms = static_cast<DWORD>(std::max<long long>(left.count(), 0));
            const Woken woken = wait_once(WaitFor::child_and_outputs, wait_ms);
            if (woken != Woken::by_output) return woken == Woken::by_child_end;
        }
    }

    // Ends the child and everything in its job at once.
    void end_all() {
        ::TerminateJobObject(job_.get(), 1);
        while (!wait_for_end(std::chrono::milliseconds(1000))) {
        }
    }

    ProcessRun finished_run(ProcessEnd ended) {
        ProcessRun run;
        run.ended = ended;
        DWORD code = 0;
        run.exit_code = ended == ProcessEnd::Exited && ::GetExitCodeProcess(process_.get(), &code)
                            ? static_cast<int>(code)
                            : -1;
        // Whatever the child left running goes with the job; with it the last writers of the
        // pipes go, and what they hold can be read to its end.
        job_.close();
        read_to_end();
        run.stdout_text = text_of_output(output_.bytes());
        run.stderr_text = text_of_output(errors_.bytes());
        return run;
    }

private:
    // A handle that some other program holds open would keep a pipe from ending: after a short
    // wait with nothing coming, what there is is all there is.
    void read_to_end() {
        constexpr DWORD QUIET_MS = 2000;
        while (wait_once(WaitFor::outputs, QUIET_MS) == Woken::by_output) {
        }
        output_.cancel();
        errors_.cancel();
    }

    enum class WaitFor { outputs, child_and_outputs };
    enum class Woken { by_child_end, by_output, not_at_all };

    // Waits up to `wait_ms` for a read of either output to complete, taking its bytes, or for
    // the child's end.
    Woken wait_once(WaitFor what, DWORD wait_ms) {
        std::array<HANDLE, 3> handles{};
        std::array<OutputPipe*, 3> pipes{};
        DWORD count = 0;
        if (what == WaitFor::child_and_outputs) handles[count++] = process_.get();
        for (OutputPipe* pipe : {&output_, &errors_}) {
            if (!pipe->reading()) continue;
            pipes[count] = pipe;
            handles[count++] = pipe->event();
        }
        if (count == 0) return Woken::not_at_all;
        const DWORD woken = ::WaitForMultipleObjects(count, handles.data(), FALSE, wait_ms);
        if (woken >= WAIT_OBJECT_0 + count) return Woken::not_at_all;
        OutputPipe* pipe = pipes[woken - WAIT_OBJECT_0];
        if (pipe == nullptr) return Woken::by_child_end;
        pipe->take_completed();
        return Woken::by_output;
    }

    OutputPipe output_;
    OutputPipe errors_;
    Handle job_;
    Handle process_;
};

}  // namespace

ProcessRun run_process(const std::string& program, const std::vector<std::string>& arguments,
                       const ProcessLimits& limits, const std::function<void()>& while_running) {
    RunningChild child(program, arguments);
    const auto started = ProcessClock::now();
    if (while_running) while_running();
    const ProcessEnd ended = wait_within_limits(
        limits, started,
        [&child](std::chrono::milliseconds slice) { return child.wait_for_end(slice); });
    if (ended != ProcessEnd::Exited) child.end_all();
    return child.finished_run(ended);
}

}  // namespace tessivar
