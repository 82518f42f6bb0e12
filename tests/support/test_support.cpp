/*
 * Gives tests a throwaway folder, file helpers, a job configuration whose data paths lie in such a
 * folder, and ways to run the engine and sort its events. A typical path leads from TempDir
 * through job_config to run_job, whose events the filters then turn into log lines, end states or
 * file results. The scoped types act on destruction: the folder is removed, the variable is unset
 * and the gate opens.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef FAKE_CONVERTER_PATH
#define FAKE_CONVERTER_PATH ""
#endif

namespace fs = std::filesystem;

namespace tessivar::testing {

// create_directory returns false when the folder already exists, so only a folder made by this
// very call is accepted, never one that another process owns. Other failures throw from it at
// once, without using up the 100 attempts.
TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("tessivar-test-" + std::to_string(rng()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

#ifdef _WIN32
namespace {

// libstdc++'s remove_all never returns on Windows once a file in the tree refuses to go (one
// still open, such as the engine's log): the tree is taken down here, leaving what refuses.
void remove_what_can_be_removed(const fs::path& folder) {
    std::error_code ignored;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        // symlink_status does not follow links, so a link to a folder is removed as a link and its
        // target is never entered.
        if (fs::is_directory(fs::symlink_status(entry, ignored))) {
            remove_what_can_be_removed(entry);
        } else {
            fs::remove(entry, ignored);
        }
    }
    fs::remove(folder, ignored);
}

}  // namespace
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // Make everything removable again: some tests take permissions away. An iterator that fails
    // stays where it is (Windows refuses a file that is still open), so a failure ends the walk.
    std::error_code walking;
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, walking);
         !walking && it != fs::recursive_directory_iterator(); it.increment(walking)) {
        // Setting permissions follows links, so a link is left alone lest its target outside the
        // tree be changed.
        if (!it->is_symlink(ignored)) {
            // A folder is opened up before the iterator steps into it, so one left with no
            // permissions can still be walked and emptied.
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
#ifdef _WIN32
    remove_what_can_be_removed(path_);
#else
    fs::remove_all(path_, ignored);
#endif
}

void write_file(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys are relative to root with forward slashes on every platform: root/sub/b.jpg becomes
// sub/b.jpg. A missing root gives an empty map.
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
    }
    return files;
}

ConfigRecord job_config(const fs::path& root) {
    ConfigRecord cfg;
    cfg["source"] = (root / "src").string();
    cfg["dest"] = (root / "dest").string();
    cfg["adobe"] = fake_converter_path();
    cfg["db"] = (root / "state.db").string();
    cfg["log"] = (root / "logs" / "test.log").string();
    return cfg;
}

std::vector<EngineEvent> drain(EventQueue& queue) {
    std::vector<EngineEvent> events;
    queue.take_all(events);
    return events;
}

// Events are taken only once the engine is idle; draining sooner would miss those still to come.
std::vector<EngineEvent> run_job(DngEngine& engine, bool resume) {
    engine.start(resume);
    engine.wait_until_idle();
    return drain(*engine.event_queue);
}

static std::vector<std::string> texts_of_kind(const std::vector<EngineEvent>& events,
                                              EventKind kind) {
    std::vector<std::string> texts;
    for (const auto& event : events) {
        if (event.kind == kind) texts.push_back(event.text);
    }
    return texts;
}

std::vector<std::string> log_texts(const std::vector<EngineEvent>& events) {
    return texts_of_kind(events, EventKind::Log);
}

std::vector<std::string> status_texts(const std::vector<EngineEvent>& events) {
    std::vector<std::string> texts;
    for (const auto& event : events) {
        if (event.kind == EventKind::Status) texts.emplace_back(job_end_text(event.end));
    }
    return texts;
}

std::vector<FileResult> results_of(const std::vector<EngineEvent>& events) {
    std::vector<FileResult> results;
    for (const auto& event : events) {
        if (event.kind == EventKind::Result) results.push_back(event.result);
    }
    return results;
}

std::string fake_converter_path() {
    return FAKE_CONVERTER_PATH;
}

// Only the bare file name is the key, so of x/a.jpg and y/a.jpg the later result replaces the
// earlier one.
std::map<std::string, FileResult> by_name(const std::vector<FileResult>& results) {
    std::map<std::string, FileResult> named;
    for (const auto& result : results)
        named[fs::path(result.src).filename().string()] = result;
    return named;
}

// Only the pointer to the name is kept, so the string must outlive this object. An earlier value
// is overwritten and not brought back.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
#ifdef _WIN32
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

ScopedEnv::~ScopedEnv() {
#ifdef _WIN32
    ::_putenv_s(name_, "");
#else
    ::unsetenv(name_);
#endif
}

// A converter waiting at the gate goes on when the gate file appears, so opening it here keeps a
// test that leaves early from stranding one.
ConverterGate::~ConverterGate() {
    open();
}

bool ConverterGate::wait_until_reached(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const fs::path reached = gate_.string() + ".reached";
    while (!fs::exists(reached)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ConverterGate::open() const {
    std::error_code error;
    // Reached again from the destructor, so an existing file is left as it is and the lookup
    // reports errors instead of throwing.
    if (!fs::exists(gate_, error)) std::ofstream(gate_).put('\n');
}

}  // namespace tessivar::testing
