#pragma once

#include <string>

namespace tessivar {

// The file name of the running program, without its folder and without ".exe": "tessivar-cli",
// "tessivar". Empty when the system does not say.
std::string program_name();

}  // namespace tessivar
