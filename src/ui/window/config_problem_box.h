#pragma once

#include <string_view>

#include <QString>

#include "engine/dng_engine.h"

class QWidget;

namespace tessivar::ui {

class MessageBoxes;

// The text that tells at start that the configuration file could not be used, in `lang`.
QString config_problem_text(std::string_view lang, const DngEngine& engine);

// Shows that text in an error box when the engine found its configuration file unusable.
void show_config_problem(MessageBoxes& boxes, QWidget* parent, std::string_view lang,
                         const DngEngine& engine);

}  // namespace tessivar::ui
