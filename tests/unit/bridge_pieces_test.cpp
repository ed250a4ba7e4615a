// The bounds of the bridge's piece store: what one call and all calls together may leave waiting,
// and how long.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "bridge/transport.h"

namespace folvo::bridge {
namespace {

using std::chrono::milliseconds;
using Added = PieceStore::Added;

struct Step {
  enum { kAdd, kTake, kSweep } what;
  std::string id;
  std::size_t index_or_count;  // the piece's index, or the body's piece count when taken
  std::size_t size;
  int at_ms;
  Added expected = Added::kKept;  // for kAdd
  bool whole = true;              // for kTake: whether the body comes whole
};

struct Case {
  const char* name;
  PieceLimits limits;
  std::vector<Step> steps;
  std::size_t waiting_after;  // body bytes still held at the end
};

PieceLimits limits(std::size_t pieces, std::size_t bytes, std::size_t bodies) {
  return PieceLimits{
      .body_pieces = pieces, .pending_body_bytes = bytes, .pending_bodies = bodies, .idle_limit = milliseconds(1000)};
}

TEST(BridgePieceStore, BodiesStayWithinTheirBounds) {
  const Case cases[] = {
      {"a body within its share assembles",
       limits(3, 100, 2),
       {{Step::kAdd, "a", 0, 10, 0}, {Step::kAdd, "a", 1, 10, 0}, {Step::kTake, "a", 3, 0, 0}},
       0},
      {"one piece too many drops the body",
       limits(3, 100, 2),
       {{Step::kAdd, "a", 0, 10, 0},
        {Step::kAdd, "a", 2, 10, 0, Added::kTooManyPieces},
        {Step::kTake, "a", 2, 0, 0, Added::kKept, false}},
       0},
      {"a body may not outgrow the store, and its pieces go",
       limits(10, 25, 2),
       {{Step::kAdd, "a", 0, 10, 0}, {Step::kAdd, "b", 0, 10, 0}, {Step::kAdd, "b", 1, 10, 0, Added::kStoreFull}},
       10},
      {"room comes back once a body is taken",
       limits(10, 25, 2),
       {{Step::kAdd, "a", 0, 20, 0},
        {Step::kAdd, "b", 0, 10, 0, Added::kStoreFull},
        {Step::kTake, "a", 2, 0, 0},
        {Step::kAdd, "b", 0, 10, 0}},
       10},
      {"only so many bodies at once",
       limits(10, 100, 2),
       {{Step::kAdd, "a", 0, 1, 0},
        {Step::kAdd, "b", 0, 1, 0},
        {Step::kAdd, "c", 0, 1, 0, Added::kTooManyBodies},
        {Step::kAdd, "a", 1, 1, 0}},
       3},
      {"a piece sent twice drops the body",
       limits(10, 100, 2),
       {{Step::kAdd, "a", 0, 5, 0},
        {Step::kAdd, "a", 0, 5, 0, Added::kRepeated},
        {Step::kTake, "a", 2, 0, 0, Added::kKept, false}},
       0},
      {"a body left idle goes; one still moving stays",
       limits(10, 100, 4),
       {{Step::kAdd, "idle", 0, 7, 0},
        {Step::kAdd, "moving", 0, 5, 0},
        {Step::kAdd, "moving", 1, 5, 900},
        {Step::kSweep, "", 0, 0, 1500},
        {Step::kTake, "idle", 2, 0, 1500, Added::kKept, false}},
       10},
      {"an idle body frees its place among the bodies",
       limits(10, 100, 1),
       {{Step::kAdd, "a", 0, 5, 0}, {Step::kAdd, "b", 0, 5, 500, Added::kTooManyBodies}, {Step::kAdd, "b", 0, 5, 1200}},
       5},
      {"a missing piece gives no body",
       limits(10, 100, 2),
       {{Step::kAdd, "a", 1, 5, 0}, {Step::kTake, "a", 3, 0, 0, Added::kKept, false}},
       0},
  };
  for (const auto& c : cases) {
    PieceStore store(c.limits);
    const auto start = PieceStore::Clock::now();
    for (const auto& step : c.steps) {
      const auto now = start + milliseconds(step.at_ms);
      switch (step.what) {
        case Step::kAdd:
          EXPECT_EQ(store.add_body_piece(step.id, step.index_or_count, std::string(step.size, 'x'), now), step.expected)
              << c.name << ": piece " << step.id << "/" << step.index_or_count;
          break;
        case Step::kTake: {
          const auto body = store.take_body(step.id, step.index_or_count, "L");
          EXPECT_EQ(body.has_value(), step.whole) << c.name << ": body " << step.id;
          break;
        }
        case Step::kSweep:
          store.drop_idle(now);
          break;
      }
    }
    EXPECT_EQ(store.pending_body_bytes(), c.waiting_after) << c.name;
  }
}

TEST(BridgePieceStore, RepliesStayWithinTheirBounds) {
  const auto start = PieceStore::Clock::now();
  const auto at = [&](int ms) { return start + milliseconds(ms); };
  const auto reply = [](std::size_t size) { return std::make_shared<const std::string>(size, 'r'); };
  PieceStore store(
      PieceLimits{.reply_bytes = 6 * kPieceSize, .kept_reply_bytes = 5 * kPieceSize, .idle_limit = milliseconds(1000)});

  const auto too_large = store.keep_reply(reply(6 * kPieceSize + 1), at(0));
  ASSERT_FALSE(too_large) << "larger than one reply may be";
  EXPECT_EQ(too_large.error(), "invoke reply too large");
  const auto first = store.keep_reply(reply(2 * kPieceSize), at(0));
  const auto second = store.keep_reply(reply(2 * kPieceSize), at(10));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(store.kept_reply_bytes(), 4 * kPieceSize);
  // No room for a third: it is refused, and the two being read go on to their end.
  const auto third = store.keep_reply(reply(2 * kPieceSize), at(20));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "too many invoke replies on their way");
  EXPECT_TRUE(store.take_reply_piece(*first, 1, at(20)));   // its last piece: done with
  EXPECT_TRUE(store.take_reply_piece(*second, 1, at(20)));  // and so is this one
  EXPECT_EQ(store.kept_reply_bytes(), 0u);

  // A reply larger than the store's total is kept alone; beside it nothing else is.
  const auto big = store.keep_reply(reply(6 * kPieceSize), at(30));
  ASSERT_TRUE(big);
  EXPECT_FALSE(store.keep_reply(reply(10), at(30)));
  EXPECT_EQ(store.kept_reply_bytes(), 6 * kPieceSize);

  // Taking pieces keeps a reply alive; one nobody asks for goes after the idle limit.
  ASSERT_TRUE(store.take_reply_piece(*big, 1, at(900)));
  store.drop_idle(at(1500));
  EXPECT_TRUE(store.take_reply_piece(*big, 2, at(1500)));
  EXPECT_EQ(store.kept_reply_bytes(), 6 * kPieceSize);
  store.drop_idle(at(2600));
  EXPECT_FALSE(store.take_reply_piece(*big, 3, at(2600)));
  EXPECT_EQ(store.kept_reply_bytes(), 0u);
}

// A reply is never dropped for a new one, whether the page has asked for its second piece yet
// or not (its first went with the answer): many parallel reads within the total all finish.
TEST(BridgePieceStore, RepliesAreNeverDroppedForNewOnes) {
  const auto start = PieceStore::Clock::now();
  const auto at = [&](int ms) { return start + milliseconds(ms); };
  const auto reply = [](std::size_t pieces) { return std::make_shared<const std::string>(pieces * kPieceSize, 'r'); };
  PieceStore store(PieceLimits{
      .reply_bytes = 8 * kPieceSize, .kept_reply_bytes = 16 * kPieceSize, .idle_limit = milliseconds(1000)});

  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    const auto kept = store.keep_reply(reply(3), at(i));
    ASSERT_TRUE(kept) << i;
    ids.push_back(*kept);
  }
  // The oldest has not been asked for anything yet when the sixth would pass the total.
  const auto refused = store.keep_reply(reply(3), at(10));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many invoke replies on their way");
  for (std::size_t piece = 1; piece < 3; ++piece) {
    for (const auto& id : ids) EXPECT_TRUE(store.take_reply_piece(id, piece, at(20))) << id << " " << piece;
  }
  EXPECT_EQ(store.kept_reply_bytes(), 0u);
}

// Two calls run at once; a call stuck past the limit stops holding its slot, so later calls
// still run, up to the bound of all of them together.
TEST(BridgeCallSlots, AStuckCallNeverMakesTheOthersWait) {
  const auto start = CallSlots::Clock::now();
  const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  CallSlots slots(2, 3, std::chrono::seconds(10));
  const auto stuck = slots.try_start(at(0));
  const auto second = slots.try_start(at(1));
  ASSERT_TRUE(stuck && second);
  EXPECT_FALSE(slots.try_start(at(2))) << "both slots are busy";
  slots.finish(*second);
  const auto third = slots.try_start(at(3));
  ASSERT_TRUE(third) << "a finished call frees its slot";
  EXPECT_FALSE(slots.try_start(at(9)));
  // The first call has run for 10 s: it no longer counts against the two.
  const auto fourth = slots.try_start(at(10));
  ASSERT_TRUE(fourth);
  EXPECT_EQ(slots.running(), 3u);
  // Stuck or not, no more than three at once.
  EXPECT_FALSE(slots.try_start(at(60)));
  slots.finish(*stuck);
  EXPECT_TRUE(slots.try_start(at(61)));
}

}  // namespace
}  // namespace folvo::bridge
