/*
 * Shows the window at 1300 by 820 and maps the start and open-log buttons into the left panel's
 * viewport, to check that both are in view with nothing to scroll.
 */
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ui/scrollable_controls_left.h"
#include "ui_test_support.h"

namespace tessivar::ui {
namespace {

using testing::WindowHarness;

TEST(Glance, ThePanelFitsAtTheDesignedSize) {
    WindowHarness harness;
    ModernApp& app = harness.app();
    app.resize(1300, 820);
    app.show();
    // Geometry is read only after the window is exposed, since the layout may not have its final
    // sizes before that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    QWidget* viewport = app.left_panel->canvas->viewport();
    const QRect start(app.btn_start->mapTo(viewport, QPoint(0, 0)), app.btn_start->size());
    const QRect last(app.btn_openlog->mapTo(viewport, QPoint(0, 0)), app.btn_openlog->size());
    std::printf("viewport %d content %d start %d..%d last %d..%d\n", viewport->height(),
                app.left_panel->inner_container->height(), start.top(), start.bottom(), last.top(),
                last.bottom());
    EXPECT_TRUE(viewport->rect().contains(start));
    EXPECT_TRUE(viewport->rect().contains(last));
    // A maximum of zero means that the content is no taller than the viewport, which also covers
    // the controls between the two buttons.
    EXPECT_EQ(app.left_panel->v_scroll->maximum(), 0);
}

}  // namespace
}  // namespace tessivar::ui
