// The window draws every text in a family that is installed, so that what Qt measures is what
// the system draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

#include "ui/text/fonts.h"
#include "ui_test_support.h"

namespace tessivar::ui {
namespace {

using testing::WindowHarness;

struct FamilyCase {
    const char* name;
    const char* wanted;
    const char* system_family;
    QStringList installed;
    const char* chosen;
};

class InstalledFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(InstalledFamily, TheWantedOneTheSystemsOrACommonSansThatIsThere) {
    const FamilyCase& c = GetParam();
    EXPECT_EQ(installed_family(QString::fromUtf8(c.wanted), QString::fromUtf8(c.system_family),
                               c.installed),
              QString::fromUtf8(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstalledFamily,
    ::testing::Values(
        FamilyCase{"WantedInstalled", "Segoe UI", "Tahoma", {"Tahoma", "segoe ui"}, "Segoe UI"},
        FamilyCase{"SystemsInstead", "Segoe UI", "Cantarell", {"Cantarell", "Arial"}, "Cantarell"},
        // Wine on a machine without Windows's fonts: its interface font is a name only.
        FamilyCase{"CommonSansInListOrder",
                   "Segoe UI",
                   "Tahoma",
                   {"DejaVu Sans Mono", "Liberation Sans", "DejaVu Sans"},
                   "DejaVu Sans"},
        FamilyCase{"NoSystemFamily", "Roboto", "", {"Noto Sans", "Verdana"}, "Verdana"},
        FamilyCase{"NothingKnownLeftToTheSystem", "Segoe UI", "Tahoma", {"Symbol"}, "Segoe UI"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The program's own default font, which every control without a font of its own draws in.
TEST(DefaultFont, AFamilyThatIsNotInstalledGivesWayAndKeepsItsSize) {
    testing::ensure_app();
    const QFont before = QApplication::font();
    const QStringList installed = QFontDatabase::families();

    QApplication::setFont(QFont(QStringLiteral("Tessivar No Such Family"), 13));
    use_installed_default_font();
    EXPECT_TRUE(installed.contains(QApplication::font().family(), Qt::CaseInsensitive))
        << QApplication::font().family().toStdString();
    EXPECT_EQ(QApplication::font().pointSize(), 13);

    QApplication::setFont(before);
    use_installed_default_font();
    EXPECT_EQ(QApplication::font().family(), before.family()) << "an installed family stays";
    QApplication::setFont(before);
}

TEST(WindowFonts, EveryWidgetDrawsInAnInstalledFamily) {
    WindowHarness harness;
    const QStringList installed = QFontDatabase::families();
    for (QWidget* widget : harness.app().findChildren<QWidget*>()) {
        EXPECT_TRUE(installed.contains(widget->font().family(), Qt::CaseInsensitive))
            << widget->metaObject()->className() << " " << widget->objectName().toStdString()
            << ": " << widget->font().family().toStdString();
    }
}

}  // namespace
}  // namespace tessivar::ui
