// Test-only: answers the bridge's dialogs from files instead of showing them. Compiled only into
// the automation build of the program, never into the shipped one.
#pragma once

#include <memory>
#include <string>

#include "bridge/commands.h"

namespace folvo::bridge {

// Each dialog appends its request, as one JSON line, to `<directory>/requests` and takes its
// answer from the first line of `<directory>/answers`: JSON null (cancel), a path, or a list of
// paths. No line left answers as a cancel.
std::unique_ptr<DialogPresenter> scripted_dialogs(std::string directory);

}  // namespace folvo::bridge
