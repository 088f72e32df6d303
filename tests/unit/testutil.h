// Small helpers the unit tests share: a whole file read or written as bytes,
// the staged tool, a scratch directory that is the working directory while it
// lives, and the expansion of the compact word lists of the link tests.
// Invariant: nothing here depends on the module under test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace testutil {

namespace fs = std::filesystem;

// The whole file (empty when it cannot be read).
inline std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const fs::path &p, const std::string &s) {
  std::ofstream(p, std::ios::binary) << s;
}

// The staged kilnforge2; KILN_BIN names another one. Discovered tests may
// lack the environment, so the staged tool is the default.
inline std::string tool_path() {
  const char *bin = std::getenv("KILN_BIN");
  return bin ? bin : KILN_STAGE "/bin/kilnforge2";
}

// A fresh directory below the test temporary directory, named after `tag`,
// this process and the running test; it is the working directory until the
// object goes, then the old one is restored and the directory removed.
struct scratch_dir {
  fs::path old, dir;

  explicit scratch_dir(const std::string &tag) {
    old = fs::current_path();
    std::string name = "kiln_" + tag + "_" + std::to_string(getpid());
    if (const auto *info = testing::UnitTest::GetInstance()->current_test_info())
      name += std::string("_") + info->name();
    dir = fs::path(testing::TempDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  ~scratch_dir() {
    fs::current_path(old);
    fs::remove_all(dir);
  }
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;
};

// Fresh, empty directories for the cases of one test program, numbered below
// one directory of this process named after its tag; that directory goes when
// the tests end. Made once per program with case_dirs_for().
class case_dirs : public testing::Environment {
public:
  explicit case_dirs(const std::string &tag)
      : root_(fs::path(testing::TempDir()) / ("kiln_" + tag + "_" + std::to_string(getpid()))) {}

  fs::path fresh() {
    fs::path d = root_ / std::to_string(next_++);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }

  void TearDown() override { fs::remove_all(root_); }

private:
  fs::path root_;
  int next_ = 0;
};

inline case_dirs &case_dirs_for(const std::string &tag) {
  auto *dirs = new case_dirs(tag);
  testing::AddGlobalTestEnvironment(dirs); // gtest owns it from here
  return *dirs;
}

// "a; b; D/x.o; -TH/y" -> {"a", "b", "<objects>/x.o", "-T<home>/y"}.
inline std::vector<std::string> expand(const std::string &list, const std::string &objects,
                                       const std::string &home = "") {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find("; ", pos);
    if (end == std::string::npos)
      end = list.size();
    std::string w = list.substr(pos, end - pos);
    if (w.rfind("D/", 0) == 0)
      w = objects + w.substr(1);
    else if (w.rfind("-TH/", 0) == 0)
      w = "-T" + home + w.substr(3);
    out.push_back(w);
    pos = end + 2;
  }
  return out;
}

} // namespace testutil
