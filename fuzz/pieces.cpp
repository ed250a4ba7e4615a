// The transport's store of body and reply pieces, driven by an arbitrary sequence of operations:
// it never crashes, never holds more than its limits, and only hands out slices of its replies.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bridge/transport.h"

using folvo::bridge::PieceStore;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small limits, so that a short input reaches them.
  folvo::bridge::PieceLimits limits;
  limits.body_pieces = 6;
  limits.pending_body_bytes = 3000;
  limits.pending_bodies = 3;
  limits.reply_bytes = 5 * folvo::bridge::kPieceSize;
  limits.kept_reply_bytes = 4 * folvo::bridge::kPieceSize;
  limits.idle_limit = std::chrono::seconds(30);
  PieceStore store(limits);
  auto now = PieceStore::Clock::time_point{} + std::chrono::hours(1);
  std::vector<std::string> reply_ids = {"unknown"};
  // Reply contents are shared buffers of a few sizes, allocated once.
  static const std::vector<std::shared_ptr<const std::string>> replies = {
      std::make_shared<const std::string>(""),
      std::make_shared<const std::string>(10, 'a'),
      std::make_shared<const std::string>(folvo::bridge::kPieceSize, 'b'),
      std::make_shared<const std::string>(2 * folvo::bridge::kPieceSize + 1, 'c'),
      std::make_shared<const std::string>(4 * folvo::bridge::kPieceSize + 1000, 'd'),  // over the total
      std::make_shared<const std::string>(6 * folvo::bridge::kPieceSize, 'e'),         // over one reply's
  };

  Input in(data, size);
  while (!in.empty()) {
    const std::uint8_t operation = in.byte();
    const std::string id(1, static_cast<char>('a' + in.byte() % 4));
    switch (operation % 6) {
      case 0: {
        const std::size_t index = in.byte() % 10;
        store.add_body_piece(id, index, std::string(in.byte() * 8u, 'x'), now);
        break;
      }
      case 1: {
        const std::size_t count = in.byte() % 10;
        const std::string last(in.byte(), 'y');
        if (const auto body = store.take_body(id, count, last)) {
          check(body->size() >= last.size());
          check(body->compare(body->size() - last.size(), last.size(), last) == 0);
        }
        break;
      }
      case 2:
        if (const auto kept = store.keep_reply(replies[in.byte() % replies.size()], now)) reply_ids.push_back(*kept);
        break;
      case 3: {
        const std::string& reply_id = reply_ids[in.byte() % reply_ids.size()];
        const std::size_t index = in.byte() % 8;
        if (const auto slice = store.take_reply_piece(reply_id, index, now)) {
          check(slice->reply && slice->length > 0);
          check(slice->offset == index * folvo::bridge::kPieceSize);
          check(slice->offset + slice->length <= slice->reply->size());
          check(slice->length <= folvo::bridge::kPieceSize);
        }
        break;
      }
      case 4:
        now += std::chrono::seconds(in.byte());
        break;
      case 5:
        store.drop_idle(now);
        break;
    }
    check(store.pending_body_bytes() <= limits.pending_body_bytes);
    // One reply larger than the total is kept alone; never more than that.
    check(store.kept_reply_bytes() <= std::max(limits.kept_reply_bytes, limits.reply_bytes));
  }
  return 0;
}
