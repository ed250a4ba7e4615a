/*
 * Reads request paths and holds the pieces of large bodies and replies between requests, all under
 * one mutex. Body pieces 0…n-2 arrive through add_body_piece, and take_body joins them with the
 * last piece that the command carries. keep_reply registers a reply whose piece 0 went with the
 * answer; take_reply_piece hands out pieces 1…n-1 and drops the reply after the last one. Adding
 * anything first drops idle entries. CallSlots keeps no lock of its own.
 */
#include "bridge/transport.h"

#include <algorithm>
#include <charconv>

#include "bridge/large_buffer.h"
#include "bridge/random_token.h"
#include "text_codec.h"

namespace folvo::bridge {
namespace {

// "<id>/<n>" with an id of letters, digits and hyphens.
template <typename T>
std::optional<Target> piece_target(std::string_view rest) {
  const auto slash = rest.find('/');
  // The id must be 1 to 64 characters long. Example: "ab-1/3" gives id "ab-1" and index 3.
  if (slash == std::string_view::npos || slash == 0 || slash > 64) return std::nullopt;
  const std::string_view id = rest.substr(0, slash);
  for (const char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return std::nullopt;
  }
  const std::string_view number = rest.substr(slash + 1);
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
  // The whole number part must be decimal digits that fit in size_t. "3x", a sign or an empty part
  // gives nothing.
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
  return T{std::string(id), index};
}

}  // namespace

std::optional<Target> parse_target(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  // The prefixes are compared before percent-decoding, so an encoded "%7Ereply/…" is read as a
  // command name, not a piece.
  if (path.substr(0, 7) == "~reply/") return piece_target<ReplyPieceTarget>(path.substr(7));
  if (path.substr(0, 6) == "~body/") return piece_target<BodyPieceTarget>(path.substr(6));
  std::string command = percent_decode(path);
  if (command.empty() || !is_valid_utf8(command)) return std::nullopt;
  return CommandTarget{std::move(command)};
}

// An entry is dropped only once its idle time is strictly past the limit. The reply iterator moves
// on before drop_reply_locked erases the entry.
void PieceStore::drop_idle_locked(Clock::time_point now) {
  for (auto it = bodies_.begin(); it != bodies_.end();) {
    if (now - it->second.touched <= limits_.idle_limit) {
      ++it;
      continue;
    }
    body_bytes_ -= it->second.bytes;
    it = bodies_.erase(it);
  }
  for (auto it = replies_.begin(); it != replies_.end();) {
    if (now - it->second.touched <= limits_.idle_limit) {
      ++it;
      continue;
    }
    const auto dropped = it++;
    drop_reply_locked(dropped);
  }
}

void PieceStore::drop_reply_locked(std::map<std::string, KeptReply, std::less<>>::iterator reply) {
  reply_bytes_ -= reply->second.reply->size();
  replies_.erase(reply);
}

void PieceStore::drop_body_locked(const std::string& id) {
  const auto found = bodies_.find(id);
  if (found == bodies_.end()) return;
  body_bytes_ -= found->second.bytes;
  bodies_.erase(found);
}

void PieceStore::drop_idle(Clock::time_point now) {
  std::lock_guard guard(lock_);
  drop_idle_locked(now);
}

std::size_t PieceStore::pending_body_bytes() const {
  std::lock_guard guard(lock_);
  return body_bytes_;
}

std::size_t PieceStore::kept_reply_bytes() const {
  std::lock_guard guard(lock_);
  return reply_bytes_;
}

PieceStore::Added PieceStore::add_body_piece(const std::string& id, std::size_t index, std::string data,
                                             Clock::time_point now) {
  std::lock_guard guard(lock_);
  drop_idle_locked(now);
  auto found = bodies_.find(id);
  if (found == bodies_.end()) {
    // Idle bodies were dropped just above, so they no longer count. A new id is let in only while
    // fewer than pending_bodies are waiting.
    if (bodies_.size() >= limits_.pending_bodies) return Added::kTooManyBodies;
    found = bodies_.emplace(id, Body{}).first;
  }
  Body& body = found->second;
  // A piece index sent twice throws away the whole body, not just the repeat.
  if (body.pieces.count(index)) {
    drop_body_locked(id);
    return Added::kRepeated;
  }
  // The command carries the last piece, so a body of n pieces has n-1 of them here.
  if (index + 1 >= limits_.body_pieces || body.pieces.size() + 1 >= limits_.body_pieces) {
    drop_body_locked(id);
    return Added::kTooManyPieces;
  }
  // The byte bound covers every waiting body together and is checked before this piece is counted.
  if (body_bytes_ + data.size() > limits_.pending_body_bytes) {
    drop_body_locked(id);
    return Added::kStoreFull;
  }
  body.touched = now;
  body.bytes += data.size();
  body_bytes_ += data.size();
  body.pieces.emplace(index, std::move(data));
  return Added::kKept;
}

// The body is taken out under the lock and joined outside it, so other calls are not held up while
// it copies. It has already left the store by the time any check below fails.
std::optional<std::string> PieceStore::take_body(const std::string& id, std::size_t count, std::string_view last) {
  Body body;
  {
    std::lock_guard guard(lock_);
    const auto found = bodies_.find(id);
    if (found == bodies_.end()) return std::nullopt;
    body = std::move(found->second);
    body_bytes_ -= body.bytes;
    bodies_.erase(found);
  }
  // count must be exactly the stored pieces plus one, and every index 0…count-2 must be present.
  // Example: count 3 needs pieces 0 and 1, then last.
  if (count == 0 || body.pieces.size() != count - 1) return std::nullopt;
  std::size_t size = last.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const auto piece = body.pieces.find(i);
    if (piece == body.pieces.end()) return std::nullopt;
    size += piece->second.size();
  }
  std::string whole;
  // The total size is summed first so the result is allocated once.
  reserve_large(whole, size);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    auto& piece = body.pieces[i];
    whole += piece;
    // Each piece goes as soon as it is copied: the whole body and all its pieces never coexist.
    std::string().swap(piece);
  }
  whole += last;
  return whole;
}

Result<std::string> PieceStore::keep_reply(std::shared_ptr<const std::string> reply, Clock::time_point now) {
  const std::size_t size = reply->size();
  if (size > limits_.reply_bytes) return Failure{"invoke reply too large"};
  // The size check and the random id both happen before the lock is taken.
  auto drawn = random_hex(16);
  if (!drawn) return drawn;
  std::string id = std::move(drawn).value();
  const std::size_t count = piece_count(size);
  std::lock_guard guard(lock_);
  drop_idle_locked(now);
  // Every kept reply is being read: its first piece went out with the call's answer, and the page
  // asks for the others at once. None is dropped to make room for a new one (parallel reads would
  // fail at random); a new one finds no room beside too many of them.
  if (reply_bytes_ > 0 && reply_bytes_ + size > limits_.kept_reply_bytes) {
    return Failure{"too many invoke replies on their way"};
  }
  reply_bytes_ += size;
  // Example: a 5 MiB reply has 3 pieces and 2 remaining, because piece 0 never passes through
  // here.
  replies_[id] = KeptReply{std::move(reply), std::vector<bool>(count, false), count - 1, now};
  return id;
}

std::optional<PieceStore::Slice> PieceStore::take_reply_piece(const std::string& id, std::size_t index,
                                                              Clock::time_point now) {
  std::lock_guard guard(lock_);
  const auto found = replies_.find(id);
  if (found == replies_.end()) return std::nullopt;
  auto& kept = found->second;
  // Piece 0 went out with the answer, and each later piece can be taken only once.
  if (index == 0 || index >= kept.taken.size() || kept.taken[index]) return std::nullopt;
  kept.taken[index] = true;
  kept.touched = now;
  const std::size_t offset = index * kPieceSize;
  // Example: for piece 2 of a 5 MiB reply the offset is 4 MiB and the length 1 MiB. The slice
  // shares the reply, so the text outlives the drop below.
  Slice slice{kept.reply, offset, std::min(kPieceSize, kept.reply->size() - offset)};
  if (--kept.remaining == 0) drop_reply_locked(found);
  return slice;
}

// There are two bounds: most limits every running call, stuck ones included, and usual limits only
// those started less than stuck ago. With the defaults, a third call waits while two have run for
// 3 s, but it starts once both have run for 12 s.
std::optional<std::uint64_t> CallSlots::try_start(Clock::time_point now) {
  if (running_.size() >= most_) return std::nullopt;
  std::size_t answering = 0;
  for (const auto& [ticket, started] : running_) {
    if (now - started < stuck_) ++answering;
  }
  if (answering >= usual_) return std::nullopt;
  const std::uint64_t ticket = next_++;
  running_.emplace(ticket, now);
  return ticket;
}

// An unknown ticket is ignored.
void CallSlots::finish(std::uint64_t ticket) { running_.erase(ticket); }

}  // namespace folvo::bridge
