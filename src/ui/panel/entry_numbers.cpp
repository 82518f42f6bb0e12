#include "ui/panel/entry_numbers.h"

#include <cmath>
#include <limits>

#include "engine/settings/config_keys.h"

namespace tessivar::ui {

namespace {

// QString's conversions use the C locale whatever the user's locale, so "0,5" never reads as 0.5.
bool read_real(const QString& text, double& value) {
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

}  // namespace

std::int64_t whole_number_or(const QString& text, std::int64_t fallback) {
    bool ok = false;
    const qlonglong whole = text.trimmed().toLongLong(&ok);
    if (ok) return whole;
    double real = 0.0;
    constexpr double limit = 9.2e18;
    if (!read_real(text, real) || std::fabs(real) >= limit) return fallback;
    return static_cast<std::int64_t>(std::trunc(real));
}

double real_number_or(const QString& text, double fallback) {
    double value = 0.0;
    return read_real(text, value) ? value : fallback;
}

int refresh_period_ms(const QString& text) {
    double seconds = real_number_or(text, setting::UI_REFRESH_RATE.real_default);
    if (seconds < 0.2) seconds = 0.2;
    const double ms = std::floor(seconds * 1000.0);
    // A timer takes an int; a period beyond that is as good as never.
    constexpr double longest = std::numeric_limits<int>::max();
    return ms >= longest ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

}  // namespace tessivar::ui
