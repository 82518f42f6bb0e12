/*
 * Packs results on append and gives them back as views on read. A path's bytes are copied into a
 * block and found again by block number, offset and length; folder and note become numbers into
 * one list of distinct texts. The views in a returned row point into this storage, so they hold
 * only until it is cleared or destroyed.
 */
#include "ui/results/compact_rows.h"

#include <algorithm>
#include <cstring>

namespace tessivar::ui {

namespace {

constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;

}  // namespace

std::uint32_t CompactRows::RepeatedTexts::id_of(std::string_view text) {
    if (const auto found = ids_.find(text); found != ids_.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(texts_.size());
    const std::string& stored = texts_.emplace_back(text);
    // The key must view the stored string: the caller's text may be gone by the next lookup.
    ids_.emplace(std::string_view(stored), id);
    return id;
}

void CompactRows::RepeatedTexts::clear() {
    ids_ = {};
    texts_ = {};
}

CompactRows::PackedTexts::Ref CompactRows::PackedTexts::add(std::string_view text) {
    // A text is never split: if the last block has too little room, its rest stays unused. A text
    // above 1 MiB gets a block of its own size.
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < text.size()) {
        const std::size_t capacity = std::max(BLOCK_BYTES, text.size());
        blocks_.push_back({std::make_unique_for_overwrite<char[]>(capacity), capacity, 0});
    }
    Block& block = blocks_.back();
    if (!text.empty()) std::memcpy(block.bytes.get() + block.used, text.data(), text.size());
    // Taken before `used` grows: after a first text of 10 bytes, the next one gets offset 10.
    const Ref ref{static_cast<std::uint32_t>(blocks_.size() - 1),
                  static_cast<std::uint32_t>(block.used), static_cast<std::uint32_t>(text.size())};
    block.used += text.size();
    return ref;
}

std::string_view CompactRows::PackedTexts::text(Ref ref) const {
    return {blocks_[ref.block].bytes.get() + ref.offset, ref.length};
}

void CompactRows::PackedTexts::clear() {
    // Swapping also releases the vector's own array, which clear() would keep.
    std::vector<Block>().swap(blocks_);
}

void CompactRows::append(const FileResult& result) {
    rows_.push_back({paths_.add(result.src), repeated_.id_of(result.rel_folder), result.status,
                     repeated_.id_of(result.note), result.duration});
}

CompactRows::Row CompactRows::row(std::size_t index) const {
    const Packed& packed = rows_[index];
    return {paths_.text(packed.src), repeated_.text(packed.rel_folder), packed.status,
            repeated_.text(packed.note), packed.duration};
}

void CompactRows::clear() {
    rows_ = {};
    paths_.clear();
    repeated_.clear();
}

}  // namespace tessivar::ui
