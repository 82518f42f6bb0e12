#pragma once

#include <cstdint>

#include <QString>

namespace tessivar::ui {

// A whole number read from an entry's text; a number with a fraction is cut to its whole part.
// Text that reads as no finite number gives `fallback`.
std::int64_t whole_number_or(const QString& text, std::int64_t fallback);

// A finite real number read from an entry's text (a decimal point, never a comma), or `fallback`.
double real_number_or(const QString& text, double fallback);

// The results table's refresh period for the refresh entry's text, in whole milliseconds:
// 1.0 s when the text reads as no finite number, never below 0.2 s.
int refresh_period_ms(const QString& text);

}  // namespace tessivar::ui
