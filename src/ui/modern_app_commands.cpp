/*
 * on_closing goes straight to destroy_window, without asking the user or gathering the panel's
 * settings first.
 */
#include "ui/modern_app.h"

namespace tessivar::ui {

void ModernApp::_choose_src() {}
void ModernApp::_choose_dest() {}
void ModernApp::_choose_adobe() {}
void ModernApp::_on_save_config() {}
void ModernApp::_on_open_log() {}
void ModernApp::_on_start() {}
void ModernApp::_on_pause() {}
void ModernApp::_on_stop() {}
void ModernApp::_on_resume() {}

void ModernApp::on_closing() {
    destroy_window();
}

}  // namespace tessivar::ui
