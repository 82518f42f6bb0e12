#include "cli/quiet_filter.h"

#include <array>
#include <string_view>

namespace tessivar::cli {

namespace {

// How the engine's error and warning lines, and its summary line, begin.
constexpr std::array<std::string_view, 6> kKeptLogStarts = {
    "Risultato: ",
    "Errore",
    "Cartella sorgente non valida",
    "Cartella destinazione non valida",
    "Adobe DNG Converter non trovato",
    "⚠️",
};

}  // namespace

bool shown_when_quiet(const EngineEvent& event) {
    switch (event.kind) {
        case EventKind::Status:
            return true;
        case EventKind::Result:
            return event.result.status == "error";
        case EventKind::Log:
            for (const std::string_view start : kKeptLogStarts) {
                if (event.text.rfind(start, 0) == 0) return true;
            }
            return false;
        case EventKind::Progress:
            break;
    }
    return false;
}

}  // namespace tessivar::cli
