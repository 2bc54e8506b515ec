/*
 * Feeds sample blocks to IPeakAvgSender as an audio thread would and takes the finished records
 * out as a GUI would. ProcessBlock gathers samples into windows and queues one record per window
 * with the peak and the RMS of each channel; TryPop removes the oldest. Reset sets the sample
 * rate, from which the window size follows. The producer must not allocate or wait, so a full
 * queue costs records.
 */
#include "framework/plugin/ipeak_avg_sender.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "tests/support/allocation_guard.h"

using iplug::IPeakAvgSender;
using iplug::ISenderData;

TEST(IPeakAvgSender, OneRecordPerWindowWithPeakAndRMS)
{
  IPeakAvgSender<2> sender(-90.0, true, 5.0f, 0.0f, 300.0f, 500.0f);
  sender.Reset(48000.0);
  // 5 ms at 48000 samples per second is 240 samples, so the 480 samples below make two records.
  ASSERT_EQ(sender.GetWindowSize(), 240);
  std::vector<double> square(480), silence(480, 0.0);
  for (size_t i = 0; i < square.size(); ++i)
    square[i] = (i % 2 == 0) ? 0.5 : -0.5;
  double* channels[2] = {square.data(), silence.data()};
  sender.ProcessBlock(channels, 480, 3, 2, 0);

  ISenderData<2> record;
  int count = 0;
  while (sender.TryPop(record)) {
    ++count;
    EXPECT_EQ(record.ctrlTag, 3);
    EXPECT_EQ(record.nChans, 2);
    EXPECT_FLOAT_EQ(record.vals[0][0], 0.5f);
    EXPECT_FLOAT_EQ(record.vals[0][1], 0.5f); // RMS of a +-0.5 square, with an instant attack
    EXPECT_EQ(record.vals[1][0], 0.0f);       // below the -90 dB floor
  }
  EXPECT_EQ(count, 2);
}

TEST(IPeakAvgSender, AudioThreadNeverAllocatesAndAFullQueueDropsRecords)
{
  IPeakAvgSender<1> sender;
  sender.Reset(48000.0);
  std::vector<double> block(4800, 0.1);
  double* channels[1] = {block.data()};
  // This first call lies outside the counted section, so the count covers repeated processing
  // alone.
  sender.ProcessBlock(channels, 64, 2, 1, 0);
  const size_t allocations = kestrane::testing::count_allocations([&] {
    for (int i = 0; i < 100; ++i) // 2000 windows, far more than the queue holds
      sender.ProcessBlock(channels, 4800, 2, 1, 0);
  });
  EXPECT_EQ(allocations, 0u);
  EXPECT_GE(sender.QueueSize(), IPeakAvgSender<1>::kQueueSize);
  EXPECT_LT(sender.QueueSize(), 2000u);
}

TEST(IPeakAvgSender, NaNSamplesAreIgnored)
{
  IPeakAvgSender<1> sender;
  std::vector<double> block(240, std::nan(""));
  // One number among 239 NaNs: it must become the peak, and a single NaN added to the running sum
  // would have made the RMS NaN as well.
  block[10] = 0.25;
  double* channels[1] = {block.data()};
  sender.ProcessBlock(channels, 240, 0, 1, 0);
  ISenderData<1> record;
  ASSERT_TRUE(sender.TryPop(record));
  EXPECT_FLOAT_EQ(record.vals[0][0], 0.25f);
  EXPECT_TRUE(std::isfinite(record.vals[0][1]));
}

// One producer (audio) and one consumer (GUI timer): every record arrives whole and in order.
TEST(IPeakAvgSenderConcurrency, RecordsCrossThreadsWholeAndInOrder)
{
  IPeakAvgSender<2> sender(-90.0, true, 5.0f, 0.0f, 300.0f, 0.0f);
  sender.Reset(48000.0);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::vector<double> block(240);
    double* channels[2] = {block.data(), block.data()};
    // The window number travels as the tag and so serves as a sequence number. It starts at 1 to
    // be greater than the initial value of last. Both channels share one buffer, so a record mixed
    // from two windows could show unequal peaks.
    for (int w = 1; w <= 2000; ++w) {
      std::fill(block.begin(), block.end(), w * 1e-4);
      sender.ProcessBlock(channels, 240, w, 2, 0);
    }
    done = true;
  });
  int last = 0;
  int received = 0;
  ISenderData<2> record;
  // The flag is read before the queue size: once it is set nothing more is pushed, so an empty
  // queue then means that the work is finished.
  while (!done || sender.QueueSize() > 0) {
    while (sender.TryPop(record)) {
      // Greater, not exactly one more, because records may be dropped while the queue is full.
      EXPECT_GT(record.ctrlTag, last);
      last = record.ctrlTag;
      EXPECT_EQ(record.vals[0][0], record.vals[1][0]);
      ++received;
    }
    std::this_thread::yield();
  }
  producer.join();
  EXPECT_GT(received, 0);
}
