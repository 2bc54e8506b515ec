/*
 * Checks the channel bookkeeping of IPlugProcessor. The constructor parses the configuration text
 * into pairs of input and output counts, and the largest count on each side sets how many channels
 * there are to connect. Connections, latency and tail size can be changed afterwards.
 */
#include "framework/plugin/iplug_processor.h"

#include <gtest/gtest.h>

using namespace iplug;

TEST(IPlugProcessor, ParsesChannelConfigurations)
{
  struct Case {
    const char* text;
    std::vector<std::pair<int, int>> configs;
    int maxIn;
    int maxOut;
  };
  // Pairs are separated by blanks, and one that lacks a number on either side is skipped without
  // spoiling the rest: "x-1 1- -2 1-1" leaves just 1-1. An empty text gives no pairs and maxima of
  // 0.
  const Case cases[] = {
      {"1-2", {{1, 2}}, 1, 2},
      {"1-1 1-2 2-2", {{1, 1}, {1, 2}, {2, 2}}, 2, 2},
      {"  2-1  ", {{2, 1}}, 2, 1},
      {"x-1 1- -2 1-1", {{1, 1}}, 1, 1},
      {"", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Config config;
    config.channelIOStr = c.text;
    IPlugProcessor processor(config);
    ASSERT_EQ(processor.NIOConfigs(), static_cast<int>(c.configs.size()));
    for (int i = 0; i < processor.NIOConfigs(); ++i) {
      EXPECT_EQ(processor.GetIOConfig(i).nIn, c.configs[static_cast<size_t>(i)].first);
      EXPECT_EQ(processor.GetIOConfig(i).nOut, c.configs[static_cast<size_t>(i)].second);
      EXPECT_TRUE(processor.LegalIO(c.configs[static_cast<size_t>(i)].first, c.configs[static_cast<size_t>(i)].second));
    }
    EXPECT_EQ(processor.MaxNChannels(kInput), c.maxIn);
    EXPECT_EQ(processor.MaxNChannels(kOutput), c.maxOut);
  }
}

TEST(IPlugProcessor, ConnectionsLatencyAndTail)
{
  Config config;
  config.channelIOStr = "1-1 2-2";
  config.latency = 7;
  IPlugProcessor processor(config);
  EXPECT_EQ(processor.GetLatency(), 7);
  // Channels start out connected, and the larger pair, 2-2, makes it two.
  EXPECT_EQ(processor.NInChansConnected(), 2);
  processor.SetChannelConnections(kInput, 1, 1, false);
  // The range 0 to 4 covers both outputs and three that do not exist; the real ones are still
  // disconnected, hence the 0 below.
  processor.SetChannelConnections(kOutput, 0, 5, false); // beyond the arrays: ignored
  EXPECT_EQ(processor.NInChansConnected(), 1);
  EXPECT_TRUE(processor.IsChannelConnected(kInput, 0));
  EXPECT_FALSE(processor.IsChannelConnected(kInput, 1));
  EXPECT_FALSE(processor.IsChannelConnected(kInput, 9));
  EXPECT_EQ(processor.NOutChansConnected(), 0);
  processor.SetLatency(128);
  processor.SetTailSize(96000);
  EXPECT_EQ(processor.GetLatency(), 128);
  EXPECT_EQ(processor.GetTailSize(), 96000);
  // One input and two outputs are each within the maxima, but only listed pairs are legal.
  EXPECT_FALSE(processor.LegalIO(1, 2));
}
