// The engine's configuration file: loading it, and never losing what it held when it cannot be
// used.
#include <filesystem>

#include <spdlog/spdlog.h>

#include "engine/dng_engine.h"
#include "engine/settings/config_keep_aside.h"
#include "engine/util/engine_logger.h"

namespace tessivar {

void DngEngine::_load_config() {
    std::error_code error;
    // Nothing there (a dangling link counts as nothing): write the defaults at once.
    if (!std::filesystem::exists(config_path, error)) {
        try {
            _write_config();
        } catch (const std::exception& failure) {
            // The engine still works on its defaults; the next successful write creates the file.
            log_failure("Impossibile scrivere " + config_path.string(), failure);
        }
        return;
    }
    ConfigReading reading = read_config(config_path);
    if (reading.record) {
        merge_config(config, *reading.record);
    } else {
        set_aside_unusable_config(std::move(reading));
    }
}

void DngEngine::_write_config() {
    write_config_record(config);
}

void DngEngine::write_config_record(const ConfigRecord& record) {
    if (unusable_config_unkept_) {
        keep_unusable_config();
        _log("Copia conservata in " + config_problem->kept_as.string());
    }
    write_config_file(config_path, record);
}

// Keeps the file's content before any write can replace it; the report waits for the log file.
void DngEngine::set_aside_unusable_config(ConfigReading reading) {
    config_problem = ConfigProblem{std::move(reading.problem), {}};
    std::error_code error;
    // Only a file can be replaced by a write; a folder in its place stays as it is anyway.
    unusable_config_unkept_ = std::filesystem::is_regular_file(config_path, error);
    unusable_config_content_ = std::move(reading.content);
    if (!unusable_config_unkept_) return;
    try {
        keep_unusable_config();
    } catch (const std::exception& failure) {
        keep_failure_ = failure.what();
    }
}

void DngEngine::keep_unusable_config() {
    config_problem->kept_as = keep_config_aside(config_path, unusable_config_content_);
    unusable_config_unkept_ = false;
    unusable_config_content_.reset();
}

void DngEngine::report_config_problem() {
    if (!config_problem) return;
    const auto error_line = [this](const std::string& line) {
        engine_logger()->error("{}", line);
        event_queue->put(EngineEvent::log(line));
    };
    error_line("Configurazione non utilizzabile: " + config_path.string() + ": " +
               config_problem->reason);
    if (!config_problem->kept_as.empty()) {
        _log("Copia conservata in " + config_problem->kept_as.string() +
             "; in uso le impostazioni predefinite");
    } else if (unusable_config_unkept_) {
        error_line("Impossibile conservare una copia di " + config_path.string() + ": " +
                   keep_failure_ + "; il file non sarà sovrascritto");
    } else {
        _log("In uso le impostazioni predefinite");
    }
}

}  // namespace tessivar
