// Media type of an asset: from a known file signature first, then from the path's extension.
// No text heuristic is used, so a script or stylesheet is always typed by its extension.
#pragma once

#include <string>
#include <string_view>

namespace folvo::assets {

// The standard media type of a binary file signature (images, audio, video, fonts, archives,
// PDF, WebAssembly, executables) or "text/html" for a document that starts with an HTML doctype
// or html tag; empty when the content is not recognised.
std::string_view sniff_media_type(std::string_view content);

std::string_view media_type_for_extension(std::string_view path);

// `path` is the resolution candidate (not the key finally found).
std::string_view media_type(std::string_view path, std::string_view content);

}  // namespace folvo::assets
