#pragma once

#include <optional>
#include <string>

#include "engine/settings/job_settings.h"

namespace tessivar {

// Whether `dest` is the source or holds it: the rebuilt tree would land on the source's own
// files. A destination inside the source is fine: the walk leaves it out.
bool destination_overlaps_source(const std::string& source, const std::string& dest);

// Why the second copy's folder of `settings` cannot take a copy, as the refusal of the job's
// start says it; nothing when it can. It may be neither destination's nor the source's folder,
// nor lie inside or around either, and it must be a folder that can be written, or one that can
// be made. Nothing is left behind by the asking.
std::optional<std::string> second_destination_problem(const Settings& settings);

}  // namespace tessivar
