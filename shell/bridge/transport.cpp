#include "bridge/transport.h"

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
  if (slash == std::string_view::npos || slash == 0 || slash > 64) return std::nullopt;
  const std::string_view id = rest.substr(0, slash);
  for (const char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return std::nullopt;
  }
  const std::string_view number = rest.substr(slash + 1);
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
  return T{std::string(id), index};
}

}  // namespace

std::optional<Target> parse_target(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  if (path.substr(0, 7) == "~reply/") return piece_target<ReplyPieceTarget>(path.substr(7));
  if (path.substr(0, 6) == "~body/") return piece_target<BodyPieceTarget>(path.substr(6));
  std::string command = percent_decode(path);
  if (command.empty() || !is_valid_utf8(command)) return std::nullopt;
  return CommandTarget{std::move(command)};
}

void PieceStore::drop_expired(Clock::time_point now) {
  std::erase_if(bodies_, [&](const auto& entry) { return now - entry.second.created > time_limit_; });
  std::erase_if(replies_, [&](const auto& entry) { return now - entry.second.created > time_limit_; });
}

bool PieceStore::add_body_piece(const std::string& id, std::size_t index, std::string data,
                                Clock::time_point now) {
  std::lock_guard guard(lock_);
  drop_expired(now);
  auto& body = bodies_[id];
  if (body.pieces.empty()) body.created = now;
  return body.pieces.insert_or_assign(index, std::move(data)).second;
}

std::optional<std::string> PieceStore::take_body(const std::string& id, std::size_t count,
                                                 std::string_view last) {
  Body body;
  {
    std::lock_guard guard(lock_);
    const auto found = bodies_.find(id);
    if (found == bodies_.end()) return std::nullopt;
    body = std::move(found->second);
    bodies_.erase(found);
  }
  if (count == 0 || body.pieces.size() != count - 1) return std::nullopt;
  std::size_t size = last.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const auto piece = body.pieces.find(i);
    if (piece == body.pieces.end()) return std::nullopt;
    size += piece->second.size();
  }
  std::string whole;
  reserve_large(whole, size);
  for (std::size_t i = 0; i + 1 < count; ++i) whole += body.pieces[i];
  whole += last;
  return whole;
}

std::string PieceStore::keep_reply(std::shared_ptr<const std::string> reply, Clock::time_point now) {
  std::string id = random_hex(16);
  const std::size_t count = piece_count(reply->size());
  std::lock_guard guard(lock_);
  drop_expired(now);
  replies_[id] = KeptReply{std::move(reply), std::vector<bool>(count, false), count - 1, now};
  return id;
}

std::optional<PieceStore::Slice> PieceStore::take_reply_piece(const std::string& id, std::size_t index) {
  std::lock_guard guard(lock_);
  const auto found = replies_.find(id);
  if (found == replies_.end()) return std::nullopt;
  auto& kept = found->second;
  if (index == 0 || index >= kept.taken.size() || kept.taken[index]) return std::nullopt;
  kept.taken[index] = true;
  const std::size_t offset = index * kPieceSize;
  Slice slice{kept.reply, offset, std::min(kPieceSize, kept.reply->size() - offset)};
  if (--kept.remaining == 0) replies_.erase(found);
  return slice;
}

}  // namespace folvo::bridge
