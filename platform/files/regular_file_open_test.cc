/*
 * Plants each kind of object another account could leave under one name in a fresh temporary
 * folder, then opens that name for appending; only a regular file of one name may be written, and
 * the "target" file that links point to keeps its text.
 */
#include "platform/files/regular_file_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RegularFileOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora_files_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    std::ofstream(m_dir / "target") << "kept";
    // A path-only descriptor is enough as the folder argument of openat.
    m_folderFd = open(m_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(m_folderFd, 0);
  }
  void TearDown() override {
    close(m_folderFd);
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  fs::path m_dir;
  int m_folderFd = -1;
};

// Whatever another account may have put under the name, only a regular file
// of one name is written, and nothing reaches what a link leads to.
TEST_F(RegularFileOpenTest, OpensOnlyARegularFileOfOneName) {
  const struct {
    const char* name;
    void (*plant)(const fs::path& dir);
    int error;  // 0: opened
  } cases[] = {
      {"a regular file", [](const fs::path& dir) { std::ofstream(dir / "name") << "own "; }, 0},
      {"no file yet", [](const fs::path&) {}, 0},
      {"a link to a file", [](const fs::path& dir) { fs::create_symlink(dir / "target", dir / "name"); }, ELOOP},
      {"a link to nothing", [](const fs::path& dir) { fs::create_symlink(dir / "missing", dir / "name"); }, ELOOP},
      {"a second name of a file", [](const fs::path& dir) { fs::create_hard_link(dir / "target", dir / "name"); },
       EMLINK},
      {"a pipe nobody reads", [](const fs::path& dir) { ASSERT_EQ(mkfifo((dir / "name").c_str(), 0600), 0); }, ENXIO},
      {"a folder", [](const fs::path& dir) { fs::create_directory(dir / "name"); }, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Clears what the previous case planted, a folder included; the error is ignored because often
    // nothing is there.
    fs::remove_all(m_dir / "name", ignored);
    c.plant(m_dir);

    const int fd = OpenRegularFileAt(m_folderFd, "name", O_WRONLY | O_APPEND | O_CREAT, 0640);

    if (c.error != 0) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
    } else {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(write(fd, "line", 4), 4);
      EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
      // The caller's flags held no O_NONBLOCK, so the descriptor must block again.
      EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
      close(fd);
      // ends_with, because in the regular-file case the file already held "own " and O_APPEND
      // writes after it.
      EXPECT_TRUE(ReadFile(m_dir / "name").ends_with("line"));
    }
    EXPECT_EQ(ReadFile(m_dir / "target"), "kept");
    // A dangling link must not lead the open to create its destination.
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
  }
}

// A pipe opened for reading opens at once, and is refused as no file.
TEST_F(RegularFileOpenTest, APipeOpenedForReadingIsNoFile) {
  ASSERT_EQ(mkfifo((m_dir / "name").c_str(), 0600), 0);
  // A read-only FIFO open with O_NONBLOCK succeeds at once, so this refusal comes from the
  // regular-file check.
  EXPECT_EQ(OpenRegularFileAt(m_folderFd, "name", O_RDONLY, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  // A path of its own, without a folder.
  EXPECT_EQ(OpenRegularFileAt(AT_FDCWD, (m_dir / "name").c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace velmora
