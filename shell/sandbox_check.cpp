/*
 * Decides whether bubblewrap can build its sandbox on this system and keeps that answer for the
 * boot. read_record and make_record convert between the answer and the one-line cache text "<boot
 * id> available" or "<boot id> refused". try_sandbox runs bwrap once with every namespace unshared
 * over a read-only root. answer_for_this_boot reads the cache first, falls back to try_sandbox,
 * and then writes the fresh answer back.
 */
#include "sandbox_check.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "boot_id.h"

namespace folvo::sandbox_check {
namespace {

constexpr std::string_view kYes = "available";
constexpr std::string_view kNo = "refused";

}  // namespace

// The record, after boot::trimmed, must be the boot id, one space, then exactly "available" or
// "refused": with boot id "abc", "abc available" gives true, while "abc yes" or "abd available"
// give nothing.
std::optional<bool> read_record(std::string_view record, std::string_view boot_id) {
  boot_id = boot::trimmed(boot_id);
  if (boot_id.empty()) return std::nullopt;
  record = boot::trimmed(record);
  const auto space = record.find(' ');
  if (space == std::string_view::npos || record.substr(0, space) != boot_id) return std::nullopt;
  const auto answer = record.substr(space + 1);
  if (answer == kYes) return true;
  if (answer == kNo) return false;
  return std::nullopt;
}

std::string make_record(std::string_view boot_id, bool available) {
  std::string record(boot::trimmed(boot_id));
  record += ' ';
  record += available ? kYes : kNo;
  record += '\n';
  return record;
}

Answer try_sandbox() {
  g_autofree gchar* bwrap = g_find_program_in_path("bwrap");
  if (!bwrap) return {false, "bubblewrap is not installed"};
  // Running `true` inside keeps the probe to the sandbox set-up itself, and --die-with-parent ties
  // bwrap's life to this process.
  const gchar* probe[] = {bwrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true", nullptr};
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* errors = nullptr;
  // A start failure fills `error`; g_spawn_check_wait_status then rejects any non-zero exit or
  // death by signal, with bwrap's standard error kept in `errors`.
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(probe), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_SEARCH_PATH), nullptr, nullptr,
                    nullptr, &errors, &status, &error) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    // The reason prefers the spawn error, then bwrap's own stripped message, then a fixed text.
    return {false, std::string("the system refuses one (") +
                       (error ? error->message : (errors ? g_strstrip(errors) : "unknown reason")) + ")"};
  }
  return {true, {}};
}

Answer answer_for_this_boot(const std::string& cache_file) {
  const std::string boot_id = boot::current_id();
  g_autofree gchar* record = nullptr;
  // An empty boot id skips the cache both ways, so every start of such a system tries afresh.
  if (!boot_id.empty() && g_file_get_contents(cache_file.c_str(), &record, nullptr, nullptr)) {
    if (const auto kept = read_record(record, boot_id)) {
      // A kept refusal is returned without looking for bwrap; a kept yes must still find bwrap on
      // the path, else a fresh try runs and overwrites the record.
      if (!*kept) return {false, "the system refused one earlier in this boot"};
      g_autofree gchar* bwrap = g_find_program_in_path("bwrap");
      if (bwrap) return {true, {}};
    }
  }
  Answer answer = try_sandbox();
  if (!boot_id.empty()) {
    g_autofree gchar* folder = g_path_get_dirname(cache_file.c_str());
    g_mkdir_with_parents(folder, 0700);
    const std::string text = make_record(boot_id, answer.available);
    g_file_set_contents(cache_file.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr);
  }
  return answer;
}

}  // namespace folvo::sandbox_check
