// The window draws every text in a family that is present, so that what Qt measures is what the
// system draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QWidget>

#include "ui/platform/system_fonts.h"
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

class PresentFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(PresentFamily, TheWantedOneTheSystemsOrACommonSansThatIsThere) {
    const FamilyCase& c = GetParam();
    const auto present = [&](const QString& family) {
        return c.installed.contains(family, Qt::CaseInsensitive);
    };
    EXPECT_EQ(choose_present_family(QString::fromUtf8(c.wanted), QString::fromUtf8(c.system_family),
                                    present),
              QString::fromUtf8(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresentFamily,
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

// What the system draws in place of a family it does not have is present.
TEST(SystemFonts, AMissingFamilyIsNotPresentItsStandInIs) {
    testing::ensure_app();
    const QString missing = QStringLiteral("Tessivar No Such Family");
    EXPECT_FALSE(font_family_present(missing));
    const QString stand_in = QFontInfo(QFont(missing)).family();
    EXPECT_TRUE(font_family_present(stand_in)) << stand_in.toStdString();
}

// The program's own default font, which every control without a font of its own draws in.
TEST(DefaultFont, AFamilyThatIsNotPresentGivesWayAndKeepsItsSize) {
    testing::ensure_app();
    const QFont before = QApplication::font();

    QApplication::setFont(QFont(QStringLiteral("Tessivar No Such Family"), 13));
    use_installed_default_font();
    EXPECT_TRUE(font_family_present(QApplication::font().family()))
        << QApplication::font().family().toStdString();
    EXPECT_EQ(QApplication::font().pointSize(), 13);

    QApplication::setFont(before);
    use_installed_default_font();
    EXPECT_EQ(QApplication::font().family(), before.family()) << "a present family stays";
    QApplication::setFont(before);
}

TEST(WindowFonts, EveryWidgetDrawsInAPresentFamily) {
    WindowHarness harness;
    for (QWidget* widget : harness.app().findChildren<QWidget*>()) {
        EXPECT_TRUE(font_family_present(widget->font().family()))
            << widget->metaObject()->className() << " " << widget->objectName().toStdString()
            << ": " << widget->font().family().toStdString();
    }
}

}  // namespace
}  // namespace tessivar::ui
