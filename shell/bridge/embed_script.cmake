# Writes a C++ header holding a text file as a string constant.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<constant> -P embed_script.cmake
file(READ ${INPUT} text)
set(content "// Generated from ${INPUT}: do not edit.
#pragma once

#include <string_view>

namespace folvo::bridge {
inline constexpr std::string_view ${NAME} = R\"folvo_script(${text})folvo_script\";
}  // namespace folvo::bridge
")
file(WRITE ${OUTPUT} "${content}")
