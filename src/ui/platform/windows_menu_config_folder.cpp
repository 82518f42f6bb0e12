#include <cwchar>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "ui/platform/menu_start.h"

namespace fs = std::filesystem;

namespace tessivar::ui {

namespace {

// The roaming application data folder: %APPDATA% as the user's session sets it (programs started
// with another one, as portable launchers do, follow it), otherwise where Windows keeps it.
fs::path roaming_app_data() {
    if (const wchar_t* value = _wgetenv(L"APPDATA"); value != nullptr && *value != L'\0') {
        fs::path path(value);
        if (path.is_absolute()) return path;
    }
    PWSTR known = nullptr;
    fs::path path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &known)))
        path = known;
    CoTaskMemFree(known);
    return path;
}

}  // namespace

fs::path menu_config_folder() {
    return roaming_app_data() / L"Tessivar";
}

}  // namespace tessivar::ui
