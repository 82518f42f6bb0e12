/*
 * Runs windows_name_problem over a table of file names, each paired with the exact reason text
 * expected, or with nullopt where the name is acceptable.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/util/windows_names.h"

using tessivar::windows_name_problem;

// Device names match in any letter case and whatever follows the first dot, so "Aux.tar.gz" is
// refused, as is "PRN .txt" with its blank before the dot. CONSOLE, COM0 and LPT10 pass:
// resembling a device name is not enough. "a<b>.jpg" holds two forbidden characters, and the
// reason names the first.
TEST(WindowsNames, NamesWindowsCannotHoldAreToldWithTheirReason) {
    const struct {
        std::string name;
        std::optional<std::string> problem;
    } cases[] = {
        {"IMG_0001.CR2", std::nullopt},
        {"città è.jpg", std::nullopt},
        {"-dash 'quote'.jpg", std::nullopt},
        {".hidden", std::nullopt},
        {"CONSOLE.jpg", std::nullopt},
        {"COM0.jpg", std::nullopt},
        {"LPT10", std::nullopt},
        {"CON", "a device name"},
        {"nul.jpg", "a device name"},
        {"Aux.tar.gz", "a device name"},
        {"com1.CR2", "a device name"},
        {"LPT9", "a device name"},
        {"PRN .txt", "a device name"},
        {"trailing.", "a name that ends in a dot"},
        {"trailing ", "a name that ends in a space"},
        {"a:b.jpg", "the character : in the name"},
        {"say \"cheese\".jpg", "the character \" in the name"},
        {"why?.jpg", "the character ? in the name"},
        {"a<b>.jpg", "the character < in the name"},
        {"pipe|d.jpg", "the character | in the name"},
        {"star*.jpg", "the character * in the name"},
        {"back\\slash.jpg", "the character \\ in the name"},
        {"tab\there.jpg", "a control character in the name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_name_problem(c.name), c.problem) << c.name;
}
