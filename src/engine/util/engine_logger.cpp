/*
 * Sends engine messages through one spdlog logger to two sinks, standard error and a log file. The
 * logger and both sinks are built together at first use and kept in one static object, through
 * which the logging functions and the two setters reach them. A record for the file is formatted,
 * turned into valid UTF-8 and appended; until a path is set the file sink drops it.
 */
#include "engine/util/engine_logger.h"

#include <cstdio>
#include <mutex>
#include <string_view>
#include <typeinfo>

#include <cxxabi.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "engine/util/system_error_text.h"
#include "engine/util/utf8.h"

namespace tessivar {

namespace {

// The log file stays valid text: a byte that is no UTF-8 (file names on Linux may hold such
// bytes) is written as \xNN.
std::string as_valid_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        // A character that decodes is copied whole. Otherwise a single byte is escaped and
        // decoding resumes at the next one, so one bad byte costs none of its neighbours.
        if (auto character = decode_utf8(text, pos)) {
            out.append(text.substr(pos, character->length));
            pos += character->length;
        } else {
            static constexpr char HEX[] = "0123456789abcdef";
            // Unsigned, because a negative char would shift to a negative index into HEX; 0xe9
            // gives "\xe9".
            const auto bad = static_cast<unsigned char>(text[pos]);
            out += "\\x";
            out += HEX[bad >> 4];
            out += HEX[bad & 0x0f];
            ++pos;
        }
    }
    return out;
}

std::FILE* open_for_appending(const std::filesystem::path& path) {
#ifdef _WIN32
    return ::_wfopen(path.c_str(), L"ab");
#else
    return std::fopen(path.c_str(), "ab");
#endif
}

// Appends to a file that is opened only when the first record arrives, so that a log file
// exists only once something was logged; its path can change when a new engine is made.
class LazyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void set_path(const std::filesystem::path& path) {
        // This is the mutex base_sink holds while it calls sink_it_ and flush_, so the path and
        // the handle never change in the middle of a write. Closing the old file makes the next
        // record open the new path.
        std::lock_guard lock(mutex_);
        close_file();
        path_ = path;
    }

    ~LazyFileSink() override { close_file(); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (path_.empty()) return;
        // A failed open leaves file_ null, so each later record tries again.
        if (file_ == nullptr) {
            file_ = open_for_appending(path_);
            if (file_ == nullptr) return;  // the log file is a convenience; never fail a job on it
        }
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        const std::string text =
            as_valid_text(std::string_view(formatted.data(), formatted.size()));
        std::fwrite(text.data(), 1, text.size(), file_);
    }

    void flush_() override {
        if (file_ != nullptr) std::fflush(file_);
    }

private:
    void close_file() {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
    }

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

struct LoggerParts {
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<LazyFileSink> file_sink;
    std::shared_ptr<spdlog::sinks::stderr_sink_mt> stderr_sink;
};

LoggerParts& logger_parts() {
    // A static local is initialised once even when several threads call first. That matters for
    // the registration below, since spdlog throws on a name already taken.
    static LoggerParts parts = [] {
        auto stderr_sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        stderr_sink->set_pattern("%v");
        auto file_sink = std::make_shared<LazyFileSink>();
        file_sink->set_pattern("%Y-%m-%d %H:%M:%S %l %v");
        auto logger = std::make_shared<spdlog::logger>(
            ENGINE_LOGGER_NAME, spdlog::sinks_init_list{stderr_sink, file_sink});
        logger->set_level(spdlog::level::info);
        // Every record the level lets through is flushed at once, so the file is up to date after
        // each call.
        logger->flush_on(spdlog::level::info);
        spdlog::register_logger(logger);
        return LoggerParts{logger, file_sink, stderr_sink};
    }();
    return parts;
}

// The reference to a polymorphic type makes typeid name the class actually thrown. The demangled
// text is malloc memory, hence the free, which also accepts the null of a failed demangling.
std::string type_name(const std::exception& failure) {
    const char* mangled = typeid(failure).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && readable != nullptr) ? readable : mangled;
    std::free(readable);
    return name;
}

}  // namespace

std::shared_ptr<spdlog::logger> engine_logger() {
    return logger_parts().logger;
}

void set_engine_log_file(const std::filesystem::path& path) {
    logger_parts().file_sink->set_path(path);
}

void set_engine_stderr_errors_only(bool errors_only) {
    // The level is set on this sink alone, so the log file still receives the INFO records.
    logger_parts().stderr_sink->set_level(errors_only ? spdlog::level::err : spdlog::level::trace);
}

void log_info(const std::string& text) {
    // The text goes in as an argument, so braces in a file name are not read as format fields.
    engine_logger()->info("{}", text);
}

void log_error(const std::string& text) {
    engine_logger()->error("{}", text);
}

void log_failure(const std::string& text, const std::exception& failure) {
    engine_logger()->error("{}\nFailure ({}): {}", text, type_name(failure), failure_text(failure));
}

}  // namespace tessivar
