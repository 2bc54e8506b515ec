// The directory browser's scan on folders made by the test: one level, the browser's
// extensions in any case, hidden files, folders, pipes and dangling links left out, a sorted
// menu whose tags point into the file list, names that are not UTF-8, folders that cannot be
// listed, and the selection by path.
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework/graphics/directory_listing.h"
#include "framework/graphics/idir_browse_control_base.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

class Browser : public IDirBrowseControlBase {
public:
  explicit Browser(const char* extension)
      : IDirBrowseControlBase(IRECT(0, 0, 400, 30), extension)
  {
  }
  void Draw(IGraphics&) override {}
  std::vector<std::string> Texts() const
  {
    std::vector<std::string> texts;
    for (const IPopupMenu::Item* item : GetItems())
      texts.emplace_back(item->GetText());
    return texts;
  }
  // The file of each item, in menu order, without the folder.
  std::vector<std::string> FileNames() const
  {
    std::vector<std::string> names;
    for (const IPopupMenu::Item* item : GetItems())
      names.push_back(fs::path(GetFiles().at(static_cast<size_t>(item->GetTag()))).filename().string());
    return names;
  }
};

void Touch(const fs::path& path) { WriteTextFile(path.string(), "x"); }

// A folder of everything the scan has to tell apart.
void MakeCabinetFolder(const fs::path& dir)
{
  fs::create_directories(dir);
  for (const char* name : {"b.WAV", "A.qor", "a.qor", "a.wav", ".hidden.wav", "notes.txt", "C.Qor", "noext",
                           "back\\slash.wav", "\xFF\xFE.wav", "trailing.wav.bak", "x.y.wav"})
    Touch(dir / name);
  fs::create_directory(dir / "x.wav");          // a folder named like a file
  fs::create_directory(dir / "x.wav" / "deep"); // never reached: the scan is one level
  Touch(dir / "x.wav" / "inside.wav");
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  fs::create_symlink(dir / "A.qor", dir / "link.qor");       // a link to a file counts as the file
  fs::create_symlink(dir / "missing.qor", dir / "dead.qor"); // a dangling link does not
  fs::create_symlink(dir / "x.wav", dir / "dirlink.wav");    // nor does a link to a folder
}

} // namespace

TEST(DirBrowse, TheScanListsTheMatchingRegularFilesOfEachFolderSorted)
{
  TempFolder tmp;
  const fs::path cabs = tmp.Path() / "cabs";
  MakeCabinetFolder(cabs);
  const fs::path more = tmp.Path() / "more";
  fs::create_directories(more);
  Touch(more / "Zed.qor");
  Touch(more / "b.qor");

  struct Case {
    const char* what;
    const char* extension;
    std::vector<std::string> folders;
    std::vector<std::string> texts;
    std::vector<std::string> files;
  };
  const std::string c = cabs.string();
  const Case cases[] = {
      {"cabinet types",
       "wav qor",
       {c},
       {"A", "a", "a", "b", "back\\slash", "C", "link", "x.y", "\xFF\xFE"},
       {"A.qor", "a.qor", "a.wav", "b.WAV", "back\\slash.wav", "C.Qor", "link.qor", "x.y.wav", "\xFF\xFE.wav"}},
      {"one type", "qor", {c}, {"A", "a", "C", "link"}, {"A.qor", "a.qor", "C.Qor", "link.qor"}},
      {"two folders, one menu; a trailing slash joins once",
       "qor",
       {c + "/", more.string()},
       {"A", "a", "b", "C", "link", "Zed"},
       {"A.qor", "a.qor", "b.qor", "C.Qor", "link.qor", "Zed.qor"}},
      {"folders that cannot be listed are skipped",
       "qor",
       {(tmp.Path() / "absent").string(), (cabs / "A.qor").string(), "", more.string()},
       {"b", "Zed"},
       {"b.qor", "Zed.qor"}},
      {"no extension: every visible regular file", "", {more.string()}, {"b", "Zed"}, {"b.qor", "Zed.qor"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Browser browser(k.extension);
    for (const std::string& folder : k.folders)
      browser.AddPath(folder.c_str(), "");
    browser.SetupMenu();
    EXPECT_EQ(browser.Texts(), k.texts);
    EXPECT_EQ(browser.FileNames(), k.files);
    EXPECT_EQ(browser.GetMenu().NItems(), static_cast<int>(k.texts.size()));
    EXPECT_EQ(browser.GetFiles().size(), k.texts.size());
    EXPECT_EQ(browser.GetSelectedIndex(), -1);
    for (const std::string& file : browser.GetFiles()) {
      EXPECT_TRUE(fs::is_regular_file(file)) << file; // the joined path opens the same file
      EXPECT_EQ(file.find("//"), std::string::npos) << file;
    }
  }
}

TEST(DirBrowse, AFileIsSelectedByItsExactPath)
{
  TempFolder tmp;
  MakeCabinetFolder(tmp.Path());
  Browser browser("wav qor");
  browser.AddPath(tmp.Path().c_str(), "cabs");
  browser.SetupMenu();
  const std::string folder = tmp.Path().string();
  struct Case {
    std::string path;
    int index;
  };
  const Case cases[] = {
      {folder + "/b.WAV", 3},  {folder + "/A.qor", 0},   {folder + "/a.qor", 1},        {folder + "/B.wav", -1},
      {folder + "/b.wav", -1}, {folder + "//b.WAV", -1}, {folder + "/.hidden.wav", -1}, {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    browser.SetSelectedFile(c.path.c_str());
    EXPECT_EQ(browser.GetSelectedIndex(), c.index);
    iplug::WDL_String selected;
    EXPECT_EQ(browser.GetSelectedFile(selected), c.index >= 0);
    EXPECT_EQ(selected.str(), c.index >= 0 ? c.path : "");
  }
  browser.SetSelectedFile((folder + "/b.WAV").c_str());
  browser.ClearPathList(); // the lists stay until the next scan
  EXPECT_TRUE(browser.GetPaths().empty());
  EXPECT_EQ(browser.NItems(), 9);
  browser.SetupMenu();
  EXPECT_EQ(browser.NItems(), 0);
  EXPECT_EQ(browser.GetSelectedIndex(), -1);
}

// Root lists every folder whatever its permissions, so the unreadable folder is scanned by a
// child process that gives up root first.
TEST(DirBrowse, AFolderWithoutReadPermissionIsSkipped)
{
  TempFolder tmp;
  const fs::path open = tmp.Path() / "open";
  const fs::path closed = tmp.Path() / "closed";
  fs::create_directories(open);
  fs::create_directories(closed);
  Touch(open / "one.qor");
  Touch(closed / "secret.qor");
  fs::permissions(tmp.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(open, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(closed, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::others_exec);

  const auto scan = [&] {
    Browser browser("qor");
    browser.AddPath(closed.c_str(), "");
    browser.AddPath(open.c_str(), "");
    browser.SetupMenu();
    std::string joined;
    for (const std::string& text : browser.Texts())
      joined += text + ";";
    std::vector<DirectoryEntry> entries;
    joined += ListDirectory(closed.string(), entries) ? "listed" : "refused";
    return joined;
  };
  std::string result;
  if (geteuid() != 0) {
    result = scan();
  } else {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      const uid_t nobody = 65534;
      if (setgid(nobody) != 0 || setuid(nobody) != 0)
        _exit(2);
      const std::string out = scan();
      const bool written = write(pipeFds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
      _exit(written ? 0 : 3);
    }
    close(pipeFds[1]);
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
      result.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  fs::permissions(closed, fs::perms::owner_all);
  EXPECT_EQ(result, "one;refused");
}
