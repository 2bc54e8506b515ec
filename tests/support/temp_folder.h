// Test helpers for files: a fresh folder of the test's own, removed with everything in it when
// the object goes, and a whole file read back as bytes. Header-only, so the graphics test
// support (which the benchmarks build without the test suites) shares it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrane::testing {

class TempFolder {
public:
  // "<temporary folder>/<stem>-XXXXXX", made with mkdtemp (mode 0700); throws when it cannot be.
  explicit TempFolder(const std::string& stem = "kestrane-test")
  {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a temporary folder " + pattern);
    mPath = pattern;
  }
  ~TempFolder()
  {
    std::error_code error;
    std::filesystem::remove_all(mPath, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return mPath; }
  std::string File(const std::string& name) const { return (mPath / name).string(); }

private:
  std::filesystem::path mPath;
};

// The file's bytes as they are; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace kestrane::testing
