/*
 * Decides which events are still printed in quiet mode, by their kind and, for log lines, by how
 * the text begins.
 */
#include "cli/quiet_filter.h"

#include <array>
#include <string_view>

namespace tessivar::cli {

namespace {

// How the engine's error and warning lines, and its summary line, begin.
constexpr std::array<std::string_view, 11> kKeptLogStarts = {
    "Risultato: ",
    "Verifica: ",
    "Errore",
    "Cartella sorgente non valida",
    "Cartella destinazione non valida",
    "Adobe DNG Converter non trovato",
    "Wine non trovato",
    "Configurazione non utilizzabile",
    "Impossibile conservare",
    "Conversione interrotta",
    "⚠️",
};

}  // namespace

bool shown_when_quiet(const EngineEvent& event) {
    switch (event.kind) {
        case EventKind::Status:
            return true;
        case EventKind::Result:
            return needs_attention(event.result.status);
        case EventKind::Log:
            for (const std::string_view start : kKeptLogStarts) {
                // Searching backwards from position 0 can match only at the very start, so a
                // listed phrase further into the line does not count.
                if (event.text.rfind(start, 0) == 0) return true;
            }
            return false;
        case EventKind::Progress:
            // Leaves the switch for the final return, so progress is not shown.
            break;
    }
    return false;
}

}  // namespace tessivar::cli
