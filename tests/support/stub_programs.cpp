/*
 * Puts shell scripts in place of real programs by pointing PATH at a private folder, and reads
 * back how they were called. The constructor saves PATH and makes the folder, Install writes a
 * script, Set and Clear steer it through small files, and Calls parses the records it leaves. The
 * destructor restores PATH and removes the folder.
 */
#include "tests/support/stub_programs.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestrane::testing {

namespace fs = std::filesystem;

StubPrograms::StubPrograms(const std::string& tag)
    : mDir(fs::temp_directory_path() / ("kestrane_stubs_" + std::to_string(getpid()) + "_" + tag))
{
  fs::remove_all(mDir);
  fs::create_directories(mDir / "calls");
  mSavedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", mDir.c_str(), 1);
}

StubPrograms::~StubPrograms()
{
  setenv("PATH", mSavedPath.c_str(), 1);
  std::error_code ignored;
  fs::remove_all(mDir, ignored);
}

void StubPrograms::Install(const std::string& name)
{
  const fs::path script = mDir / name;
  std::ofstream f(script);
  // The script resets PATH because it inherits the stub folder alone, where cat, mv and sleep
  // would not be found. It looks for its control files at each run, so Set also affects stubs
  // already installed.
  f << "#!/bin/sh\n"
    << "PATH=/usr/bin:/bin\n"
    << "d='" << mDir.string() << "'\n"
    << "n='" << name << "'\n"
    << "f=\"$d/calls/$n.$$\"\n"
    << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f.tmp\" && mv \"$f.tmp\" \"$f\"\n"
    << "[ -f \"$d/$n.sleep\" ] && exec sleep \"$(cat \"$d/$n.sleep\")\"\n"
    << "[ -f \"$d/$n.answer\" ] && cat \"$d/$n.answer\"\n"
    << "[ -f \"$d/$n.status\" ] && exit \"$(cat \"$d/$n.status\")\"\n"
    << "exit 0\n";
  f.close();
  fs::permissions(script, fs::perms::owner_all);
}

void StubPrograms::Set(const std::string& file, const std::string& text) { std::ofstream(mDir / file) << text; }

void StubPrograms::Clear(const std::string& file) { fs::remove(mDir / file); }

void StubPrograms::ClearCalls()
{
  fs::remove_all(mDir / "calls");
  fs::create_directories(mDir / "calls");
}

std::vector<std::pair<pid_t, StubPrograms::Args>> StubPrograms::Calls(const std::string& name) const
{
  std::vector<std::pair<pid_t, Args>> out;
  for (const auto& entry : fs::directory_iterator(mDir / "calls")) {
    const std::string file = entry.path().filename().string();
    // Skips other stubs and records still being written. What follows the dot is the process ID:
    // zenity.123 gives 123.
    if (file.rfind(name + ".", 0) != 0 || file.find(".tmp") != std::string::npos) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    Args args;
    std::string arg;
    // Each argument ends in a NUL, so empty ones are kept.
    while (std::getline(bytes, arg, '\0')) {
      args.push_back(arg);
    }
    out.emplace_back(std::stoi(file.substr(name.size() + 1)), args);
  }
  return out;
}

} // namespace kestrane::testing
