#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "engine/events/file_result.h"

namespace tessivar {

// A file's turn as far as its worker has to see it: its result, or the steps still to come that
// give the result. Those can run on another thread while the worker starts its next file.
struct FileTurn {
    // Not explicit: a step that ends the file's turn returns its result as it is.
    FileTurn(FileResult&& done) : result(std::move(done)) {}
    explicit FileTurn(std::function<FileResult()> steps) : rest(std::move(steps)) {}

    // The result, running what is left on this thread.
    FileResult finish() && { return result ? std::move(*result) : rest(); }

    std::optional<FileResult> result;
    std::function<FileResult()> rest;
};

}  // namespace tessivar
