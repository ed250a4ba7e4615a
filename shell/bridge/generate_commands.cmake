# Writes the C++ header of the bridge's shared names from web/bridge/commands.json.
# Usage: cmake -DINPUT=<commands.json> -DOUTPUT=<header> -P generate_commands.cmake
file(READ ${INPUT} json)
string(JSON global GET ${json} global)
string(JSON count LENGTH ${json} commands)
set(lines "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON key MEMBER ${json} commands ${i})
  string(JSON value GET ${json} commands ${key})
  string(SUBSTRING ${key} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${key} 1 -1 rest)
  string(APPEND lines "inline constexpr std::string_view k${first}${rest} = \"${value}\";\n")
endforeach()
set(content "// Generated from web/bridge/commands.json: do not edit.
#pragma once

#include <string_view>

namespace folvo::bridge {
inline constexpr std::string_view kGlobalName = \"${global}\";
namespace commands {
${lines}}  // namespace commands
}  // namespace folvo::bridge
")
file(WRITE ${OUTPUT} "${content}")
