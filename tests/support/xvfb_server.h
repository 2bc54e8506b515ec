// A virtual X server for the tests that need a display: Xvfb on a display number it picks
// itself among the free ones, reachable only through its local socket (-nolisten tcp), stopped
// by its process ID. XvfbEnvironment starts one for a whole test program and points DISPLAY at
// it; where Xvfb is not installed it ends the program with exit status 77 (CTest's skip).
#pragma once

#include <sys/types.h>

#include <string>

#include <gtest/gtest.h>

namespace kestrane::testing {

class XvfbServer {
public:
  XvfbServer() = default;
  ~XvfbServer() { Stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // True when a program named Xvfb is on PATH.
  static bool Installed();

  // Starts the server with one screen of width x height x 24 and waits until its socket
  // accepts connections (at most 20 s). False with the reason in error.
  bool Start(std::string& error, int width = 1920, int height = 1280);
  // Terminates the server by its process ID and reaps it.
  void Stop();
  // ":N" once started.
  const std::string& DisplayName() const { return mDisplay; }

private:
  pid_t mPid = -1;
  std::string mDisplay;
};

// One server for the test program: DISPLAY points at it while the tests run.
class XvfbEnvironment : public ::testing::Environment {
public:
  void SetUp() override;
  void TearDown() override;

private:
  XvfbServer mServer;
};

} // namespace kestrane::testing
