#include "tessivar_version.h"
#include "ui/results/job_end_texts.h"
#include "ui/window/modern_app.h"

namespace tessivar::ui {

// A job that ends while the person looks elsewhere is announced on the desktop; in front of the
// window the log and the counter say it already.
void ModernApp::notify_job_ends() {
    for (const JobSummary& summary : job_ends_) {
        const QString body = job_summary_text(summary, lang);
        if (isActiveWindow() || notifier == nullptr || body.isEmpty()) continue;
        notifier->notify(text("notify_title"), body, text("notify_open"),
                         [this] { bring_to_front(); });
    }
    job_ends_.clear();
}

void ModernApp::bring_to_front() {
    if (destroyed_) return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void ModernApp::_on_about() {
    message_boxes->information(
        this,
        text("about_text").replace(QStringLiteral("{version}"), QStringLiteral(TESSIVAR_VERSION)));
}

}  // namespace tessivar::ui
