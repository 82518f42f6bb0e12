// The engine's configuration file: loading it, and never losing what it held when it cannot be
// used.
#include <filesystem>

#include <spdlog/spdlog.h>

#include "config_keep_aside.h"
#include "dng_engine.h"
#include "engine_logger.h"
#include "system_error_text.h"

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
    if (unusable_config_unkept_) keep_unusable_config();
    write_config_file(config_path, record);
}

void DngEngine::set_aside_unusable_config(ConfigReading reading) {
    const std::string problem_line =
        "Configurazione non utilizzabile: " + config_path.string() + ": " + reading.problem;
    engine_logger()->error("{}", problem_line);
    event_queue->put(EngineEvent::log(problem_line));
    config_problem = ConfigProblem{reading.problem, {}};

    std::error_code error;
    // Only a file can be replaced by a write; a folder in its place stays as it is anyway.
    unusable_config_unkept_ = std::filesystem::is_regular_file(config_path, error);
    unusable_config_content_ = std::move(reading.content);
    if (!unusable_config_unkept_) {
        _log("In uso le impostazioni predefinite");
        return;
    }
    try {
        keep_unusable_config();
    } catch (const std::exception& failure) {
        const std::string line = "Impossibile conservare una copia di " + config_path.string() +
                                 ": " + failure_text(failure) + "; il file non sarà sovrascritto";
        engine_logger()->error("{}", line);
        event_queue->put(EngineEvent::log(line));
    }
}

void DngEngine::keep_unusable_config() {
    const std::filesystem::path kept = keep_config_aside(config_path, unusable_config_content_);
    unusable_config_unkept_ = false;
    unusable_config_content_.reset();
    config_problem->kept_as = kept;
    _log("Copia conservata in " + kept.string() + "; in uso le impostazioni predefinite");
}

}  // namespace tessivar
