#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/dng_engine.h"
#include "engine/events/engine_event.h"
#include "engine/settings/config.h"

namespace tessivar::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Every regular file below `root` with its content, by its path relative to `root` with forward
// slashes; empty when `root` is not there.
std::map<std::string, std::string> files_below(const std::filesystem::path& root);

// Writes `content` to `path`, creating missing parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

// A job configuration over real folders inside `root`: src/, dest/, state.db, logs/test.log,
// and the stand-in converter.
ConfigRecord job_config(const std::filesystem::path& root);

// Starts a job, waits for it to end and returns every event it posted, in order.
std::vector<EngineEvent> run_job(DngEngine& engine, bool resume = false);
std::vector<EngineEvent> drain(EventQueue& queue);

// The texts of the "log" events (or "status" events) among `events`, in order.
std::vector<std::string> log_texts(const std::vector<EngineEvent>& events);
std::vector<std::string> status_texts(const std::vector<EngineEvent>& events);
std::vector<FileResult> results_of(const std::vector<EngineEvent>& events);

// What the stand-in converter writes before the RAW file's bytes.
inline const std::string FAKE_DNG_HEADER = std::string("II*\0", 4) + "FAKEDNG1\n";

// Path of the stand-in converter built with the tests.
std::string fake_converter_path();

// Results keyed by their file name.
std::map<std::string, FileResult> by_name(const std::vector<FileResult>& results);

// Sets an environment variable (for the stand-in converter) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
};

// A gate for the stand-in converter (FAKE_DNG_GATE): a conversion given its path, as the converter
// sees it, waits there until open() is called or the object goes, so that a test that fails
// half-way never leaves a job waiting on it.
class ConverterGate {
public:
    explicit ConverterGate(std::filesystem::path gate) : gate_(std::move(gate)) {}
    ~ConverterGate();
    ConverterGate(const ConverterGate&) = delete;
    ConverterGate& operator=(const ConverterGate&) = delete;

    const std::filesystem::path& path() const { return gate_; }
    // True once a conversion is waiting at the gate; false if none came within limit.
    bool wait_until_reached(std::chrono::milliseconds limit) const;
    void open() const;

private:
    std::filesystem::path gate_;
};

}  // namespace tessivar::testing
