// The process from start-up to exit.
#pragma once

namespace folvo {

// Builds the application context, opens the main window and runs the event loop. Ends the
// process: status 0 after the window is closed, 101 after a failed start.
[[noreturn]] void run();

}  // namespace folvo
