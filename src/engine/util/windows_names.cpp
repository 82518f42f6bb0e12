/*
 * Checks one path component in a fixed order, characters first, then the ending, then device
 * names, and returns the text for the first rule broken.
 */
#include "engine/util/windows_names.h"

#include <array>
#include <cctype>

namespace tessivar {

namespace {

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: toupper is undefined for a negative char.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Windows takes "CON.jpg", and "CON .jpg" too, for the device itself.
bool is_device_name(std::string_view name) {
    // Cuts at the first dot, so "nul.tar.gz" gives "nul"; without a dot, npos keeps the whole
    // name.
    std::string_view device = name.substr(0, name.find('.'));
    while (!device.empty() && device.back() == ' ')
        device.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> PLAIN{"CON", "PRN", "AUX", "NUL"};
    for (const auto reserved : PLAIN) {
        if (same_letters(device, reserved)) return true;
    }
    // The size test guards device[3] and rules out "COM10"; "COM0" fails the digit range.
    return device.size() == 4 &&
           (same_letters(device.substr(0, 3), "COM") || same_letters(device.substr(0, 3), "LPT")) &&
           device[3] >= '1' && device[3] <= '9';
}

}  // namespace

std::optional<std::string> windows_name_problem(std::string_view name) {
    for (const char c : name) {
        // Uncast, UTF-8 bytes above 127 would count as control characters where char is signed.
        if (static_cast<unsigned char>(c) < 32) return "a control character in the name";
        if (std::string_view(R"(<>:"/\|?*)").find(c) != std::string_view::npos)
            return std::string("the character ") + c + " in the name";
    }
    // back() needs a non-empty name.
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return name.back() == '.' ? "a name that ends in a dot" : "a name that ends in a space";
    if (is_device_name(name)) return "a device name";
    return std::nullopt;
}

}  // namespace tessivar
