#include "cli/event_format.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

namespace tessivar::cli {

namespace {

std::string upper_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    });
    return text;
}

std::string result_line(const FileResult& result) {
    std::string line = upper_ascii(result.status);
    line += ": ";
    line += result.src;
    line += " -> ";
    line += result.note;
    line += " (";
    line += format_one_decimal(result.duration);
    line += "s)";
    return line;
}

nlohmann::json json_of(const EngineEvent& event) {
    const std::string kind(event_kind_name(event.kind));
    switch (event.kind) {
        case EventKind::Progress:
            return nlohmann::json::array({kind, event.processed, event.total});
        case EventKind::Result: {
            const FileResult& r = event.result;
            return nlohmann::json::array({kind, r.src, r.rel_folder, r.status, r.note, r.duration});
        }
        case EventKind::Log:
        case EventKind::Status:
            break;
    }
    return nlohmann::json::array({kind, event.text});
}

}  // namespace

std::string format_one_decimal(double seconds) {
    std::array<char, 512> buffer{};  // room for any double in fixed notation
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                            std::chars_format::fixed, 1);
    if (error != std::errc())
        return "0.0";
    return {buffer.data(), end};
}

std::optional<std::string> text_line(const EngineEvent& event) {
    switch (event.kind) {
        case EventKind::Log:
            return event.text;
        case EventKind::Status:
            return "STATUS: " + event.text;
        case EventKind::Result:
            return result_line(event.result);
        case EventKind::Progress:
            break;
    }
    return std::nullopt;
}

std::string json_line(const EngineEvent& event) {
    return json_of(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tessivar::cli
