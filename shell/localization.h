// The program's own translated messages (the native dialogs' default titles).
#pragma once

namespace folvo {

inline constexpr const char* kTextDomain = "folvopdf";

}  // namespace folvo
