/*
 * Tests the progress line that Progress draws into the write end of a non-blocking pipe, with a
 * clock that each test moves by hand through now_. After each call the test reads back everything
 * drawn since the last read and compares it with the exact bytes. A line is drawn only on a
 * terminal, and only once more than a second has passed. Redraws that come too soon are skipped.
 * The line is erased with "\r\x1b[K" on clear, finish and destruction. describe is tested on its
 * own for clamping and overflow.
 */
#include "io/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kelbo {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// A pipe that the progress line is drawn into, and a clock the test moves.
class ProgressTest : public testing::Test {
 protected:
  // Non-blocking, so drawn() ends when the pipe is empty: read then returns -1 with EAGAIN instead
  // of waiting.
  void SetUp() override { ASSERT_EQ(::pipe2(fds_, O_NONBLOCK), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // The clock lambda returns now_, so time passes only when a test adds to it; the default total
  // is 64 MiB.
  Progress make(bool terminal, int64_t total = 64 << 20) {
    return Progress(fds_[1], terminal, "kelbo", total, [this] { return now_; });
  }
  // Empties the pipe, so each check sees only what was written after the previous drawn() call.
  std::string drawn() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  int fds_[2] = {-1, -1};
  Time now_{};
};

// Exactly one second is still too early; the next test draws at 1001 ms.
TEST_F(ProgressTest, NothingInTheFirstSecond) {
  Progress progress = make(true);
  now_ += 1s;
  progress.update(1 << 20, 1);
  progress.finish();
  EXPECT_EQ(drawn(), "");
}

TEST_F(ProgressTest, DrawsInPlaceAfterASecondAndErasesAtTheEnd) {
  Progress progress = make(true);
  now_ += 1001ms;
  progress.update(16 << 20, 4);
  // 16 of 64 MiB gives 25%; the line starts with \r and ends by erasing the rest of the row.
  EXPECT_EQ(drawn(), "\rkelbo: 25% (16.0 of 64.0 MiB), 4 pieces written\x1b[K");
  now_ += 50ms;
  progress.update(20 << 20, 5);  // too soon: not drawn again
  EXPECT_EQ(drawn(), "");
  now_ += 50ms;
  // 100 ms after the last drawing is late enough, though 50 ms was not.
  progress.update(32 << 20, 1);
  EXPECT_EQ(drawn(), "\rkelbo: 50% (32.0 of 64.0 MiB), 1 piece written\x1b[K");
  progress.finish();
  EXPECT_EQ(drawn(), "\r\x1b[K");
  now_ += 10s;
  progress.update(64 << 20, 9);  // finished: nothing more
  EXPECT_EQ(drawn(), "");
}

TEST_F(ProgressTest, ClearMakesRoomAndTheNextUpdateDrawsAgain) {
  Progress progress = make(true);
  progress.clear();  // nothing shown: nothing to erase
  EXPECT_EQ(drawn(), "");
  now_ += 2s;
  progress.update(0, 0);
  EXPECT_EQ(drawn(), "\rkelbo: 0% (0.0 of 64.0 MiB), 0 pieces written\x1b[K");
  progress.clear();
  EXPECT_EQ(drawn(), "\r\x1b[K");
  // No time has passed, yet it draws, because nothing was on screen after clear.
  progress.update(64 << 20, 2);  // right away: the line was erased
  EXPECT_EQ(drawn(), "\rkelbo: 100% (64.0 of 64.0 MiB), 2 pieces written\x1b[K");
}

TEST_F(ProgressTest, NoDelayDrawsAtOnce) {
  Progress progress(
      fds_[1], true, "kelbo-pack", 100, [this] { return now_; }, std::chrono::milliseconds(0));
  progress.update(50, 2);
  // 100 bytes shows as 0.0 MiB while 50 of 100 still gives 50%.
  EXPECT_EQ(drawn(), "\rkelbo-pack: 50% (0.0 of 0.0 MiB), 2 pieces written\x1b[K");
}

TEST_F(ProgressTest, NothingWhenNotATerminal) {
  {
    Progress progress = make(false);
    now_ += 5s;
    progress.update(1 << 20, 1);
    progress.clear();
  }
  EXPECT_EQ(drawn(), "");
}

TEST_F(ProgressTest, DestructionErasesTheLine) {
  {
    Progress progress = make(true);
    now_ += 2s;
    progress.update(1, 1);
    // Throws the first drawing away, so only the erase from the destructor is left.
    drawn();
  }
  EXPECT_EQ(drawn(), "\r\x1b[K");
}

TEST(ProgressText, StaysWithinItsBounds) {
  // 150 of 100 is held at 100% and -5 at 0%; a total of 0 shows only the size. 0x7FFFFFFE of
  // 0x7FFFFFFF truncates to 99%, not 100%.
  EXPECT_EQ(Progress::describe("kelbo-pack", 150, 100, 3),
            "kelbo-pack: 100% (0.0 of 0.0 MiB), 3 pieces written");
  EXPECT_EQ(Progress::describe("kelbo", -5, 100, 0),
            "kelbo: 0% (0.0 of 0.0 MiB), 0 pieces written");
  EXPECT_EQ(Progress::describe("kelbo", 3 << 20, 0, 1), "kelbo: 3.0 MiB, 1 piece written");
  // A package near 2 GiB: no overflow in the percentage.
  EXPECT_EQ(Progress::describe("kelbo", 0x7FFFFFFE, 0x7FFFFFFF, 7),
            "kelbo: 99% (2048.0 of 2048.0 MiB), 7 pieces written");
}

}  // namespace
}  // namespace kelbo
