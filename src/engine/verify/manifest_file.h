#pragma once

#include <string>
#include <string_view>

#include "engine/events/engine_event.h"
#include "engine/settings/job_settings.h"

namespace tessivar {

// The line `sha1sum` prints for the file `path` with the digest `hex`, without its line break. A
// name holding a backslash, a line break or a carriage return is written escaped ("\\", "\n",
// "\r") after a leading backslash, as sha1sum writes it, so that `sha1sum -c` reads it back.
std::string sha1sum_line(std::string_view hex, std::string_view path);

// Puts `content` at `path` whole or not at all: written beside it under a temporary name,
// flushed to disk, then renamed over it. Throws std::system_error; no temporary is left behind.
void write_file_atomically(const std::string& path, const std::string& content);

// Writes every output recorded for the destination of `settings` to `manifest_path` as sha1sum
// lines with paths relative to the destination, in path order, so that `cd DEST && sha1sum -c FILE`
// checks the backup. Reports on `events` with a "log" and a "status" event ("Completato" once
// written); false when nothing was written.
bool write_manifest(const Settings& settings, const std::string& manifest_path, EventQueue& events);

}  // namespace tessivar
