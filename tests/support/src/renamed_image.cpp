/*
 * Renames a file inside a disk image held in memory by rewriting, in place, every UTF-16LE copy of
 * its name, and only when every copy can be changed.
 */
#include "tobrin/testing/renamed_image.h"

#include <algorithm>
#include <vector>

namespace tobrin::testing {
namespace {

constexpr std::size_t kSector = 512;

// Each byte gets a zero high byte, which is right only for ASCII: "a.txt" becomes 10 bytes.
std::string utf16le(std::string_view ascii) {
    std::string bytes;
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

}  // namespace

std::size_t rename_in_image(std::string& image, std::string_view from, std::string_view to) {
    if (from.size() != to.size() || from.empty()) return 0;
    const std::string old_bytes = utf16le(from);
    const std::string new_bytes = utf16le(to);
    std::vector<std::size_t> places;
    for (auto at = image.find(old_bytes); at != std::string::npos;
         at = image.find(old_bytes, at + 1)) {
        // Offset of the sector's last two bytes: a copy at 100 gives 510, one at 1100 gives 1534.
        const std::size_t sector_tail = at / kSector * kSector + kSector - 2;
        if (at + old_bytes.size() > sector_tail) return 0;
        places.push_back(at);
    }
    // All places are found before any is written, so the early return above leaves the image
    // unchanged.
    for (const std::size_t at : places) {
        std::copy(new_bytes.begin(), new_bytes.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return places.size();
}

}  // namespace tobrin::testing
