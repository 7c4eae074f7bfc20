// Atomic replacement when the write itself fails part-way.
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/fake_platform.h"

namespace nevo {
namespace {

// In a child process only: SIGXFSZ ignored and files limited to 8 KiB.
void limitFileSize() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 8 * 1024;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
}

// Under a file-size limit a write past it fails with EFBIG (once SIGXFSZ is
// ignored, as the program does): the error is returned, the side file goes
// and the old file stays. The limit is set in a child process, which reports
// the status text on its standard error.
TEST(WriteAtomic, FileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  TempDir dir;
  const std::string file = dir / "kisa.nevo";
  const std::string old = "{\"format\":1}";
  putFile(file, old);
  const std::string big(64 * 1024, 'x');
  EXPECT_EXIT(
      {
        limitFileSize();
        Status s = writeAtomic(file, big);
        std::fprintf(stderr, "[%s]\n", s.message().c_str());
        std::_Exit(s.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "\\[write .*kisa\\.nevo\\.tmp: File too large\\]");
  EXPECT_EQ(getFile(file), old);
  EXPECT_FALSE(exists(file + ".tmp"));
  // Below the limit the same child writes a file whole.
  const std::string small(4 * 1024, 'y');
  EXPECT_EXIT(
      {
        limitFileSize();
        std::_Exit(writeAtomic(file, small).ok() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(getFile(file), small);
  EXPECT_FALSE(exists(file + ".tmp"));
}

// A rename that fails (the target is a folder) leaves no side file behind.
TEST(WriteAtomic, FailedRenameRemovesTheSideFile) {
  TempDir dir;
  const std::string target = dir / "kansio.nevo";
  std::filesystem::create_directories(target + "/sisalla");
  Status s = writeAtomic(target, "tekstiä");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("rename " + target + ".tmp " + target + ": ", 0), 0u) << s.message();
  EXPECT_FALSE(exists(target + ".tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(target + "/sisalla"));
}

}  // namespace
}  // namespace nevo
