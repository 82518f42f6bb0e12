#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/events/file_result.h"

namespace tessivar::ui {

// Every result of a job, kept in about 32 bytes a row plus the bytes of its path: a long job
// reports a million of them, and the table must hold them all. Paths go into large shared blocks;
// folders and notes repeat from row to row and are stored once each.
class CompactRows {
public:
    struct Row {
        std::string_view src;
        std::string_view rel_folder;
        FileOutcome status;
        std::string_view note;
        double duration;
    };

    void append(const FileResult& result);
    std::size_t size() const { return rows_.size(); }
    Row row(std::size_t index) const;
    void clear();

private:
    // Texts that are likely to repeat, each stored once and named by a number.
    class RepeatedTexts {
    public:
        std::uint32_t id_of(std::string_view text);
        std::string_view text(std::uint32_t id) const { return texts_[id]; }
        void clear();

    private:
        std::deque<std::string> texts_;  // a deque never moves its elements: the keys stay valid
        std::unordered_map<std::string_view, std::uint32_t> ids_;
    };

    // Unique texts packed into blocks that never move once written.
    class PackedTexts {
    public:
        struct Ref {
            std::uint32_t block;
            std::uint32_t offset;
            std::uint32_t length;
        };
        Ref add(std::string_view text);
        std::string_view text(Ref ref) const;
        void clear();

    private:
        struct Block {
            std::unique_ptr<char[]> bytes;
            std::size_t capacity;
            std::size_t used;
        };
        std::vector<Block> blocks_;
    };

    struct Packed {
        PackedTexts::Ref src;
        std::uint32_t rel_folder;
        FileOutcome status;
        std::uint32_t note;
        double duration;
    };

    std::deque<Packed> rows_;
    PackedTexts paths_;
    RepeatedTexts repeated_;
};

}  // namespace tessivar::ui
