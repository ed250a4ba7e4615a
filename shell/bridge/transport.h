// How calls travel between the page and the shell: request paths, header names, and the pieces
// a large body or reply is split into.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace folvo::bridge {

inline constexpr std::string_view kScheme = "ipc";
inline constexpr std::string_view kKeyHeader = "Folvo-Invoke-Key";
inline constexpr std::string_view kBodyIdHeader = "Folvo-Body-Id";
inline constexpr std::string_view kBodyPiecesHeader = "Folvo-Body-Pieces";
inline constexpr std::string_view kReplyIdHeader = "Folvo-Reply-Id";
inline constexpr std::string_view kReplySizeHeader = "Folvo-Reply-Size";

// Bodies and replies larger than this travel as several requests: the engine moves one large
// request or reply much more slowly than a few medium ones.
inline constexpr std::size_t kPieceSize = 2 * 1024 * 1024;

// The engine hands a reply to the page in messages of at most the size it reads at once; a
// message above its inline limit (4 KiB with headers) goes through a fresh shared-memory
// region, which costs several times more than copying it inline.
inline constexpr std::size_t kReplyChunkSize = 3840;

struct CommandTarget {
  std::string command;
};
struct BodyPieceTarget {
  std::string id;
  std::size_t index;
};
struct ReplyPieceTarget {
  std::string id;
  std::size_t index;
};
using Target = std::variant<CommandTarget, BodyPieceTarget, ReplyPieceTarget>;

// What a request path ("/dialog.open", "/~body/<id>/<n>", "/~reply/<id>/<n>") asks for, or
// nothing when it asks for nothing the bridge knows.
std::optional<Target> parse_target(std::string_view path);

// Pieces of bodies on their way in and of replies on their way out. Entries not collected within
// the time limit are dropped.
class PieceStore {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PieceStore(Clock::duration time_limit = std::chrono::minutes(2)) : time_limit_(time_limit) {}

  // Body pieces: all but the last travel ahead of the command, which carries the last one.
  bool add_body_piece(const std::string& id, std::size_t index, std::string data,
                      Clock::time_point now = Clock::now());
  // The whole body: the stored pieces 0 … count-2 followed by `last`. Nothing when a piece is
  // missing. The pieces are dropped either way.
  std::optional<std::string> take_body(const std::string& id, std::size_t count, std::string_view last);

  // Keeps `reply` for its pieces 1 … n-1 and returns its id.
  std::string keep_reply(std::shared_ptr<const std::string> reply, Clock::time_point now = Clock::now());
  // Piece `index` of a kept reply, as offset and length into the returned reply; the reply is
  // dropped once every piece after the first has been taken.
  struct Slice {
    std::shared_ptr<const std::string> reply;
    std::size_t offset;
    std::size_t length;
  };
  std::optional<Slice> take_reply_piece(const std::string& id, std::size_t index);

  static std::size_t piece_count(std::size_t size) { return size == 0 ? 1 : (size + kPieceSize - 1) / kPieceSize; }

 private:
  void drop_expired(Clock::time_point now);

  struct Body {
    std::map<std::size_t, std::string> pieces;
    Clock::time_point created;
  };
  struct KeptReply {
    std::shared_ptr<const std::string> reply;
    std::vector<bool> taken;
    std::size_t remaining;
    Clock::time_point created;
  };
  std::mutex lock_;
  Clock::duration time_limit_;
  std::map<std::string, Body, std::less<>> bodies_;
  std::map<std::string, KeptReply, std::less<>> replies_;
};

}  // namespace folvo::bridge
