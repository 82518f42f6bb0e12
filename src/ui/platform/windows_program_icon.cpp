#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <windows.h>

#include "ui/platform/program_icon.h"

namespace tessivar::ui {

void use_program_icon() {
    // IDI_ICON1 is the name Qt itself looks for in a program's resources.
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 256}) {
        auto* handle = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1",
                                                     IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
        if (handle == nullptr) continue;
        icon.addPixmap(QPixmap::fromImage(QImage::fromHICON(handle)));
        DestroyIcon(handle);
    }
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

}  // namespace tessivar::ui
