/*
 * Sorts a file into document, image or plain by its lower-cased last extension. Three document
 * extensions must match exactly; any non-empty extension that occurs as a substring of the picture
 * list is an image. A name with no dot has an empty extension and is plain.
 */
#include "file_kind.h"

#include <string>

namespace tobrin::vf {

FileKind KindOfFile(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    std::string extension(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension == ".pdf" || extension == ".doc" || extension == ".docx")
        return FileKind::document;
    constexpr std::string_view kPictures = ".jpg|.png|.tif|.gif|.jpeg|.bmp|.ico|.jp2|.jpeg";
    if (!extension.empty() && kPictures.find(extension) != std::string_view::npos)
        return FileKind::image;
    return FileKind::plain;
}

}  // namespace tobrin::vf
