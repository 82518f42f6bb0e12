/*
 * Tells the person that the engine's configuration file could not be used, and why. The text is
 * built apart from the box that shows it, and both do nothing when no problem is recorded, so
 * callers need no check first.
 */
#include "ui/window/config_problem_box.h"

#include "ui/platform/seams.h"
#include "ui/text/lang.h"
#include "ui/window/paths.h"

namespace tessivar::ui {

QString config_problem_text(std::string_view lang, const DngEngine& engine) {
    if (!engine.config_problem) return {};
    const ConfigProblem& problem = *engine.config_problem;
    QString text = lang_text(lang, "cfg_unusable")
                       .replace(QStringLiteral("{file}"), text_of_path(engine.config_path))
                       .replace(QStringLiteral("{reason}"), QString::fromStdString(problem.reason));
    // A second paragraph, after a blank line, names the kept file when there is one.
    if (!problem.kept_as.empty()) {
        text += QStringLiteral("\n\n") +
                lang_text(lang, "cfg_kept")
                    .replace(QStringLiteral("{kept}"), text_of_path(problem.kept_as));
    }
    return text;
}

void show_config_problem(MessageBoxes& boxes, QWidget* parent, std::string_view lang,
                         const DngEngine& engine) {
    if (engine.config_problem) boxes.error(parent, config_problem_text(lang, engine));
}

}  // namespace tessivar::ui
