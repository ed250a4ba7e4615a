// The process from start-up to exit.
#pragma once

#include <optional>
#include <string>

namespace folvo {

// A file named on the command line.
struct StartupFile {
  std::optional<std::string> path;  // the local file it names, if any
  std::string page_path;            // what the page is given to open
};

// Builds the application context, opens the main window and runs the event loop; the window
// starts with `startup_file` open when one is given. Ends the process: status 0 after the window
// is closed, 101 after a failed start.
[[noreturn]] void run(const std::optional<StartupFile>& startup_file = std::nullopt);

}  // namespace folvo
