// How calls travel between the page and the shell: request paths, header names, and the pieces
// a large body or reply is split into.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"

namespace folvo::bridge {

inline constexpr std::string_view kScheme = "ipc";
inline constexpr std::string_view kKeyHeader = "Folvo-Invoke-Key";
inline constexpr std::string_view kBodyIdHeader = "Folvo-Body-Id";
inline constexpr std::string_view kBodyPiecesHeader = "Folvo-Body-Pieces";
inline constexpr std::string_view kBodyCommandHeader = "Folvo-Body-Command";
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

// What the transport holds for the page at most. Body pieces wait in memory for their command and
// replies for their pieces to be taken: each call's share and everybody's together are bounded,
// and whatever sits there untouched for kIdleLimit is dropped. A reply is never dropped to make
// room for another (the page is reading it from the answer on); a new one is refused instead.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{512} << 20;       // one call's whole body
inline constexpr std::size_t kMaxBodyPieces = kMaxBodyBytes / kPieceSize;  // pieces of one body
inline constexpr std::size_t kMaxPendingBodyBytes = std::size_t{1} << 30;  // all bodies waiting
inline constexpr std::size_t kMaxPendingBodies = 4;                        // bodies waiting at once
inline constexpr std::size_t kMaxReplyBytes = std::size_t{2} << 30;        // one call's reply
inline constexpr std::size_t kMaxKeptReplyBytes = std::size_t{2} << 30;    // all replies kept,
                                                                           // unless one alone
inline constexpr std::chrono::seconds kIdleLimit{30};
// A JSON body (the arguments of a call) longer than this is refused before it is read.
inline constexpr std::size_t kMaxJsonBodyBytes = 4 * 1024 * 1024;

struct PieceLimits {
  std::size_t body_pieces = kMaxBodyPieces;
  std::size_t pending_body_bytes = kMaxPendingBodyBytes;
  std::size_t pending_bodies = kMaxPendingBodies;
  std::size_t reply_bytes = kMaxReplyBytes;
  std::size_t kept_reply_bytes = kMaxKeptReplyBytes;
  std::chrono::steady_clock::duration idle_limit = kIdleLimit;
};

// Pieces of bodies on their way in and of replies on their way out.
class PieceStore {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PieceStore(PieceLimits limits = {}) : limits_(limits) {}

  enum class Added { kKept, kRepeated, kTooManyPieces, kTooManyBodies, kStoreFull };
  // Body pieces: all but the last travel ahead of the command, which carries the last one. A piece
  // is refused when its body would pass its share or the store would pass its total; a refused
  // piece drops the body it belongs to.
  Added add_body_piece(const std::string& id, std::size_t index, std::string data,
                       Clock::time_point now = Clock::now());
  // The whole body: the stored pieces 0 … count-2 followed by `last`. Nothing when a piece is
  // missing. The pieces are dropped either way.
  std::optional<std::string> take_body(const std::string& id, std::size_t count, std::string_view last);

  // Keeps `reply` for its pieces 1 … n-1 and returns its id; fails when it is larger than one
  // reply may be ("invoke reply too large"), when the replies kept would pass their total with it
  // ("too many invoke replies on their way") or no id can be drawn. A reply larger than the total
  // is kept when it is alone.
  Result<std::string> keep_reply(std::shared_ptr<const std::string> reply, Clock::time_point now = Clock::now());
  // Piece `index` of a kept reply, as offset and length into the returned reply; the reply is
  // dropped once every piece after the first has been taken.
  struct Slice {
    std::shared_ptr<const std::string> reply;
    std::size_t offset;
    std::size_t length;
  };
  std::optional<Slice> take_reply_piece(const std::string& id, std::size_t index, Clock::time_point now = Clock::now());

  // Drops what has been left untouched for longer than the idle limit.
  void drop_idle(Clock::time_point now = Clock::now());

  std::size_t pending_body_bytes() const;
  // All replies kept, being taken or not.
  std::size_t kept_reply_bytes() const;

  static std::size_t piece_count(std::size_t size) { return size == 0 ? 1 : (size + kPieceSize - 1) / kPieceSize; }

 private:
  void drop_idle_locked(Clock::time_point now);
  void drop_body_locked(const std::string& id);

  struct Body {
    std::map<std::size_t, std::string> pieces;
    std::size_t bytes = 0;
    Clock::time_point touched;
  };
  struct KeptReply {
    std::shared_ptr<const std::string> reply;
    std::vector<bool> taken;
    std::size_t remaining;
    Clock::time_point touched;
  };
  mutable std::mutex lock_;
  PieceLimits limits_;
  std::map<std::string, Body, std::less<>> bodies_;
  std::size_t body_bytes_ = 0;
  std::map<std::string, KeptReply, std::less<>> replies_;
  std::size_t reply_bytes_ = 0;  // all kept replies
  void drop_reply_locked(std::map<std::string, KeptReply, std::less<>>::iterator reply);
};

// The worker slots of the calls that block (file commands): a few run at once and the rest wait.
// A call running longer than `stuck` (a file on a medium that does not answer) no longer holds
// its slot, so that one stuck call never makes every later one wait; `most` bounds them all.
class CallSlots {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CallSlots(std::size_t usual = 2, std::size_t most = 8, Clock::duration stuck = std::chrono::seconds(10))
      : usual_(usual), most_(most), stuck_(stuck) {}
  // A ticket for one more running call, or nothing when it must wait.
  std::optional<std::uint64_t> try_start(Clock::time_point now = Clock::now());
  void finish(std::uint64_t ticket);
  std::size_t running() const { return running_.size(); }

 private:
  std::size_t usual_;
  std::size_t most_;
  Clock::duration stuck_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Clock::time_point> running_;
};

}  // namespace folvo::bridge
