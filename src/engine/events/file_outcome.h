#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace tessivar {

// What happened to one file: a backup's four outcomes, then a verification's four verdicts.
enum class FileOutcome : std::uint8_t {
    Converted,
    Copied,
    Skipped,
    Error,
    Ok,
    Missing,
    Changed,
    Unreadable,
};

// The word events, lines and the verification records carry ("converted", "missing" ...).
std::string_view outcome_word(FileOutcome outcome);

// False for the outcomes nobody has to look at: a file converted, copied, skipped or found ok.
bool needs_attention(FileOutcome outcome);

std::ostream& operator<<(std::ostream& out, FileOutcome outcome);

}  // namespace tessivar
