// Stub programs in place of the helpers a plug-in runs beside its host (zenity, xdg-open): a
// folder of shell scripts that becomes the whole of PATH for the object's lifetime. Each stub
// records its arguments, then sleeps, answers and exits as the files beside it say:
//   calls/<name>.<pid>  its arguments, NUL-separated (written whole, by a rename)
//   <name>.sleep        seconds to sleep instead of answering (exec sleep: the PID stays)
//   <name>.answer       what it prints on standard output
//   <name>.status       its exit status (else 0)
// Single-threaded; one object at a time per process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::testing {

class StubPrograms {
public:
  using Args = std::vector<std::string>;

  // A fresh folder named after tag in the temporary folder; PATH is that folder alone until the
  // object goes (the stubs' own commands are found through their absolute PATH).
  explicit StubPrograms(const std::string& tag);
  ~StubPrograms();
  StubPrograms(const StubPrograms&) = delete;
  StubPrograms& operator=(const StubPrograms&) = delete;

  const std::filesystem::path& Dir() const { return mDir; }
  void Install(const std::string& name);
  // Writes or removes one of the files above.
  void Set(const std::string& file, const std::string& text);
  void Clear(const std::string& file);
  // Forgets every recorded call.
  void ClearCalls();
  // Every recorded call of the stub: its process ID and arguments.
  std::vector<std::pair<pid_t, Args>> Calls(const std::string& name) const;

private:
  std::filesystem::path mDir;
  std::string mSavedPath;
};

} // namespace kestrane::testing
