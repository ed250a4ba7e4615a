// Application identity and main window configuration, fixed at build time.
#pragma once

#include <string_view>

namespace folvo {

namespace identity {
inline constexpr std::string_view kProductName = "FolvoPDF";
inline constexpr std::string_view kVersion = "0.3.1";
inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 3;
inline constexpr int kVersionPatch = 1;
// Names the web view's data directory: it must never change between releases.
inline constexpr std::string_view kIdentifier = "app.folvo.folvopdf";
inline constexpr std::string_view kDescription = "Local-first desktop PDF editor";
inline constexpr std::string_view kPackageName = "folvopdf";
inline constexpr std::string_view kAuthor = "Lucía Ferrer";
}  // namespace identity

namespace main_window {
inline constexpr std::string_view kLabel = "main";
inline constexpr std::string_view kContentPath = "/editor/";
inline constexpr std::string_view kTitle = "FolvoPDF — Editor local";
inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 820;
inline constexpr int kMinWidth = 760;
inline constexpr int kMinHeight = 560;
}  // namespace main_window

// The one content security policy of the application; each HTML page gets it with its script
// hashes added. The bridge is reached on its own "ipc:" scheme, and on nothing else.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' asset: blob: data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; worker-src 'self' blob:; connect-src 'self' ipc:";

}  // namespace folvo
