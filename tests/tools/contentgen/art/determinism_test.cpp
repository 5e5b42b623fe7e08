// The generator must write the same bytes on every run, whatever the number
// of worker threads, so that builds are reproducible.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Maps each regular file's path, relative to the root, to its raw bytes. Relative names let trees
// under different roots be compared directly.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    files[fs::relative(e.path(), root).string()] = ss.str();
  }
  return files;
}

// Puts all three outputs, the report included, under one folder so that Tree picks them up
// together. The result is the shell's status, 0 on success; only normal output is silenced, so
// error messages still show.
int RunGenerator(const fs::path& out, const std::string& only, int jobs) {
  const std::string cmd = std::string("'") + CONTENTGEN_ART + "' --res '" + (out / "res").string() +
                          "' --served '" + (out / "served").string() + "' --report '" +
                          (out / "parts.json").string() + "' --only " + only +
                          " --jobs " + std::to_string(jobs) + " > /dev/null";
  return std::system(cmd.c_str());
}

class ArtDeterminism : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vellora-art-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(std::rand()));
    // Clears leftovers but does not create the folder. The generator has to make it, and the bad
    // argument test relies on its absence.
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ArtDeterminism, TwoRunsWithDifferentThreadCountsWriteTheSameBytes) {
  const std::string only = "puzzle,members,ui,feeds";
  ASSERT_EQ(RunGenerator(root_ / "a", only, 1), 0);
  ASSERT_EQ(RunGenerator(root_ / "b", only, 3), 0);
  const auto a = Tree(root_ / "a"), b = Tree(root_ / "b");
  // Without a lower bound, here more than 128 files, two empty or nearly empty trees would pass as
  // equal.
  ASSERT_GT(a.size(), 91u + 7u + 30u);
  // Equal counts, with every name of a found in b, prove that both trees hold the same set of
  // names.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) {
    const auto it = b.find(name);
    ASSERT_NE(it, b.end()) << name;
    // Comparing inside EXPECT_TRUE keeps gtest from printing whole binary files when they differ.
    EXPECT_TRUE(bytes == it->second) << name << " differs between runs";
  }
  EXPECT_TRUE(a.count("parts.json") && a.count("res/PuzzleAnswer.txt"));
  for (const auto& [name, bytes] : a)
    EXPECT_EQ(name.find(".part"), std::string::npos) << "temporary file left behind: " << name;
}

TEST_F(ArtDeterminism, BadArgumentsFailWithoutWriting) {
  const std::string bin = CONTENTGEN_ART;
  const std::string out = (root_ / "x").string();
  const std::string dirs = "--res '" + out + "' --served '" + out + "'";
  // Each entry breaks one rule: no --res, an unknown --only group, zero jobs, an unknown option,
  // and an option without its value.
  const std::string cases[] = {"--served '" + out + "'", dirs + " --only faces", dirs + " --jobs 0",
                               dirs + " --bogus", "--res"};
  for (const std::string& args : cases) {
    const int rc = std::system(("'" + bin + "' " + args + " 2> /dev/null").c_str());
    EXPECT_NE(rc, 0) << args;
  }
  // Every folder named in the cases is this one, so its absence shows that arguments are rejected
  // before anything is created there.
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

}  // namespace
