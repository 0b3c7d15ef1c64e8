// Shared fixture of the library-extras tests: a host bound as the start-up
// binds it, a private file root, and balance checks of paths, files and
// streams besides frames, blocks and texts.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/StartupSupport.h"
#include "host/docs/HostDoc.h"
#include "host/support/HostSupport.h"

namespace qormtest {

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

class ExtrasTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    char templ[] = "/tmp/qormextrasXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    host::support::setFileRoot(root_);
    paths_ = host::support::livePaths();
    files_ = host::support::openFiles();
    streams_ = host::docs::openStreams();
  }
  void TearDown() override {
    EXPECT_EQ(host::support::livePaths(), paths_) << "path handles leaked";
    EXPECT_EQ(host::support::openFiles(), files_) << "files left open";
    EXPECT_EQ(host::docs::openStreams(), streams_) << "streams left open";
    host::support::setFileRoot("");
    ::nftw(root_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    StartupTest::TearDown();
  }
  // Writes a file under the root (folders made as needed); answers its path.
  std::string write(const std::string& rel, const std::string& bytes) {
    std::string full = root_ + "/" + rel;
    for (size_t i = root_.size() + 1; i < full.size(); ++i)
      if (full[i] == '/') ::mkdir(full.substr(0, i).c_str(), 0700);
    FILE* f = std::fopen(full.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return full;
  }
  std::string mkdir(const std::string& rel) {
    std::string full = root_ + "/" + rel;
    ::mkdir(full.c_str(), 0700);
    return full;
  }
  // The UTF-8 of a host text, which is destroyed; "(null)" for null.
  static std::string take(BTText* t) {
    if (!t) return "(null)";
    std::string s = host::text::toUTF8(host::text::units(t));
    host::text::destroy(t);
    return s;
  }

  std::string root_;

 private:
  long paths_ = 0, files_ = 0, streams_ = 0;
};

}  // namespace qormtest
