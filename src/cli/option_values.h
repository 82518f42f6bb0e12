#pragma once

#include <optional>
#include <string>
#include <variant>

namespace tessivar::cli {

// A value read from the command line, or why it cannot be read.
template <typename T>
using ValueOrRefusal = std::variant<T, std::string>;

// A whole number from `low` to `high`, in plain decimal digits.
ValueOrRefusal<int> read_whole_number(const std::string& text, int low, int high);

// A finite number of seconds above zero ("90", "0.5").
ValueOrRefusal<double> read_positive_seconds(const std::string& text);

// Which kinds of file a job copies besides converting RAW files.
struct CopyKinds {
    bool jpg = false;
    bool xmp = false;
    bool dng = false;
    bool media = false;
};

// A comma-separated list of jpg, xmp, dng and media, or the word none.
ValueOrRefusal<CopyKinds> read_copy_kinds(const std::string& text);

}  // namespace tessivar::cli
