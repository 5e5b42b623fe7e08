/*
 * Exercises the file helpers and the choice of data folder on a real file system. Each test works
 * inside its own temporary folder, which the fixture creates before the body and removes after it.
 * The atomic write goes through a sibling named with ".tmp", and one test blocks that name to
 * force a failure. The folder test also changes environment variables, which a guard puts back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/platform/files.h"

namespace stdfs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ve_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { stdfs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(FilesTest, BasicOperations) {
  const std::string f = dir_ + "/a/b/c/file.bin";
  EXPECT_FALSE(ve::fs::Exists(f));
  EXPECT_EQ(ve::fs::Length(f), -1);
  EXPECT_FALSE(ve::fs::ReadAll(f).has_value());
  EXPECT_FALSE(ve::fs::WriteAllAtomic(f, std::string_view("x")));  // folder missing

  ASSERT_TRUE(ve::fs::CreateFolder(dir_ + "/a/b/c"));
  EXPECT_TRUE(ve::fs::CreateFolder(dir_ + "/a/b/c"));  // already there
  // Zero bytes in the middle and at the end show that nothing treats the content as a C string,
  // which would lose length.
  const std::vector<uint8_t> data = {0, 1, 2, 255, 0};
  ASSERT_TRUE(ve::fs::WriteAllAtomic(f, data));
  EXPECT_TRUE(ve::fs::Exists(f));
  EXPECT_EQ(ve::fs::Length(f), 5);
  EXPECT_EQ(ve::fs::ReadAll(f), data);
  EXPECT_EQ(ve::fs::Length(dir_ + "/a"), -1);  // a folder has no length
  EXPECT_FALSE(ve::fs::ReadAll(dir_ + "/a").has_value());

  // Replacing keeps no temporary beside it.
  ASSERT_TRUE(ve::fs::WriteAllAtomic(f, std::string_view("new text")));
  EXPECT_EQ(ve::fs::ReadAllText(f), std::optional<std::string>("new text"));
  EXPECT_FALSE(ve::fs::Exists(f + ".tmp"));

  EXPECT_FALSE(ve::fs::Delete(dir_ + "/a"));  // folders are not deleted
  EXPECT_TRUE(ve::fs::Exists(dir_ + "/a"));
  EXPECT_TRUE(ve::fs::Delete(f));
  EXPECT_FALSE(ve::fs::Exists(f));
  EXPECT_TRUE(ve::fs::Delete(f));  // nothing left to delete
  EXPECT_FALSE(ve::fs::CreateFolder(""));
}

TEST_F(FilesTest, FailedAtomicWriteKeepsOldContent) {
  const std::string f = dir_ + "/keep.txt";
  ASSERT_TRUE(ve::fs::WriteAllAtomic(f, std::string_view("old")));
  // A folder squatting on the temporary name makes the write fail.
  ASSERT_TRUE(ve::fs::CreateFolder(f + ".tmp"));
  // The new text goes to the temporary name first, so a failure there happens before the target is
  // touched.
  EXPECT_FALSE(ve::fs::WriteAllAtomic(f, std::string_view("new")));
  EXPECT_EQ(ve::fs::ReadAllText(f), std::optional<std::string>("old"));
}

// Restores one environment variable when it leaves scope, also after a failed ASSERT returns
// early. The optional tells an unset variable from an empty one. The name is kept as a pointer, so
// it must outlive the guard; the callers pass literals.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  void Set(const std::string& v) { setenv(name_, v.c_str(), 1); }
  void Unset() { unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(FilesTest, DataFolderChoiceAndCreation) {
  EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
  xdg.Set(dir_ + "/xdg");
  home.Set(dir_ + "/home");

  // An override is used as given, less its trailing slash, with no application folder added. The
  // XDG and HOME choices below do get one.
  EXPECT_EQ(ve::DataFolder(dir_ + "/override/"), dir_ + "/override");
  EXPECT_TRUE(stdfs::is_directory(dir_ + "/override"));

  EXPECT_EQ(ve::DataFolder(""), dir_ + "/xdg/vellora");
  EXPECT_TRUE(stdfs::is_directory(dir_ + "/xdg/vellora"));

  xdg.Set("relative/path");  // not absolute: ignored
  EXPECT_EQ(ve::DataFolder(""), dir_ + "/home/.local/share/vellora");
  xdg.Unset();
  EXPECT_EQ(ve::DataFolder(""), dir_ + "/home/.local/share/vellora");
  EXPECT_TRUE(stdfs::is_directory(dir_ + "/home/.local/share/vellora"));

  // An impossible folder still yields a usable one.
  ASSERT_TRUE(ve::fs::WriteAllAtomic(dir_ + "/plain", std::string_view("x")));
  // The parent is a regular file, so no folder can be created under it, whatever the user's
  // rights. The fallback's location is left open.
  const std::string fallback = ve::DataFolder(dir_ + "/plain/sub");
  EXPECT_FALSE(fallback.empty());
  EXPECT_TRUE(stdfs::is_directory(fallback));
}

}  // namespace
