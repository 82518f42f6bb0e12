/*
 * The empty body lets callers ask for the icon without a platform check.
 */
#include "ui/platform/program_icon.h"

namespace tessivar::ui {

void use_program_icon() {}

}  // namespace tessivar::ui
