#pragma once

// Crafted fixtures on top of real images: files renamed in place.

#include <cstddef>
#include <string>
#include <string_view>

namespace tobrin::testing {

// Replaces every copy of the name `from` that `image` holds the way NTFS keeps names
// (UTF-16LE: the file's record, its folder's index) by `to`, which must be as long.
// Returns how many copies changed; none, and the image untouched, when a copy reaches
// into the last two bytes of a 512-byte sector, which an NTFS record's update
// sequence owns (the record would then read as torn).
std::size_t rename_in_image(std::string& image, std::string_view from, std::string_view to);

}  // namespace tobrin::testing
