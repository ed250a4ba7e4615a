// Rebuilding a PDF that the page's writer cannot parse: libqpdf reads it with its recovery (a
// cross-reference table rebuilt from the objects, junk before the header skipped, the page tree
// walked and repaired) and writes it out again plain: no encryption, no object streams, every
// stream it can decode (Brotli too, which libqpdf lacks and this unit adds) decoded and
// recompressed with Flate.
//
// The work runs in a child process, the program's helper (helper_program.h), under limits of CPU time and
// address space: a file that makes the library loop, exhaust memory or crash ends the child, never
// the shell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "result.h"

namespace folvo::bridge {

// The argument that makes the program run as a repair child: the PDF on standard input, the
// rebuilt PDF on standard output.
inline constexpr std::string_view kRepairChildArgument = "--repair-pdf-child";

// The repair child's exit statuses besides 0.
inline constexpr int kProtectedStatus = 2;
inline constexpr int kUnreadableStatus = 3;

// The failures' texts start with one of these, so that the page can tell the cause.
inline constexpr std::string_view kRepairProtectedPrefix = "protected:";  // a password or forbidden changes
inline constexpr std::string_view kRepairUnreadablePrefix = "unreadable:";

// The largest document the repair takes (a bridge call's body is at most this large anyway).
inline constexpr std::size_t kMaxRepairBytes = std::size_t{512} << 20;

// Rebuilds `bytes` in this process (pdf_repair_child.cpp, in the helper only). An encrypted file
// is decrypted only when it opens without a password and its permissions allow every change;
// otherwise it fails with kRepairProtectedPrefix. A file the library cannot read at all fails
// with kRepairUnreadablePrefix.
Result<std::string> repair_pdf(std::string_view bytes);

// The repair child's whole run: reads standard input, writes the rebuilt PDF to standard output
// and gives the exit status (0, or 2 protected, 3 unreadable, its text on standard error).
int run_repair_child();

// The limits a repair child runs under for a document of `size` bytes.
struct RepairLimits {
  unsigned long cpu_seconds;
  std::size_t address_space;
};
RepairLimits repair_limits(std::size_t size);

// For every child process that reads an untrusted PDF (repair, printing): the child setup that
// puts it under the RepairLimits `data` points to (runs between fork and exec, only
// async-signal-safe calls).
void apply_limits(void* data);

// Rebuilds `bytes` in a child process (`program`: the helper, started with
// kRepairChildArgument) under repair_limits(). A child that ends by a signal or the limits fails
// with kRepairUnreadablePrefix.
Result<std::string> repair_in_child(const std::string& program, std::string_view bytes);

// The repair command: the document's bytes as the body, the rebuilt bytes as the reply.
Result<Reply> repair_document(const Call& call);

}  // namespace folvo::bridge
