/*
 * Compares only the start of a name, case included, with both prefixes; ".tessivar-x" matches
 * neither.
 */
#include "engine/fs/temporary_names.h"

#include <cstring>

namespace tessivar {

bool is_engine_temporary(const char* name) {
    return std::strncmp(name, TEMP_FILE_PREFIX, std::strlen(TEMP_FILE_PREFIX)) == 0 ||
           std::strncmp(name, STAGING_PREFIX, std::strlen(STAGING_PREFIX)) == 0;
}

}  // namespace tessivar
