#pragma once

#include "engine/events/engine_event.h"

namespace tessivar::cli {

// Whether --quiet keeps `event`: failed files, the engine's error and warning lines, the
// summary line and the final status.
bool shown_when_quiet(const EngineEvent& event);

}  // namespace tessivar::cli
