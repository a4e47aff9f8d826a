/*
 * Tests the file helpers against a fresh temporary directory for each test: the error texts of the
 * readers, MkdirAll, writing through symbolic links, and that replacing a file leaves either the
 * old or the new content. FileTest fixes the umask to 022 so that requested modes reach the disk
 * unchanged. Its Entries helper lists the directory so that each test can show no temporary file
 * was left behind. TearDown restores the umask and the owner's permissions on the directory.
 */
#include "pathutil/file.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace pathutil {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
    // 022 leaves both 0755 and 0600 as requested, so the Mode checks compare exact values; the
    // previous umask is kept for TearDown.
    old_umask_ = umask(022);
  }
  void TearDown() override {
    umask(old_umask_);
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing; adding owner rwx undoes a 0555 left
    // behind when a test stops before its own chmod back.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  }

  std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    // EXPECT rather than ASSERT because ASSERT cannot be used in a function returning a value; on
    // failure `st` stays zeroed and 0 is returned.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // The names in the test directory, so that left-over temporary files show.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with a vector literal.
    std::sort(names.begin(), names.end());
    return names;
  }

  cvxtest::TempDir tmp_;
  std::string dir_;
  mode_t old_umask_ = 0;
};

TEST_F(FileTest, ReadFileReportsWhatFailed) {
  auto missing = ReadFile(Path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + Path("missing") + ": no such file or directory");
  EXPECT_TRUE(missing.error().IsNotExist());

  auto directory = ReadFile(dir_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "read " + dir_ + ": is a directory");

  // The literal is split after "\xff" so that the hex escape ends there instead of taking in the
  // "b", and the length 4 is given because the bytes contain a NUL.
  const std::string bytes(
      "a\0\xff"
      "b",
      4);
  Put(Path("f"), bytes);
  EXPECT_EQ(ReadFile(Path("f")).value(), bytes);
}

TEST_F(FileTest, ReadRegularFileRefusesWhatIsNoBoundedFile) {
  Put(Path("f"), "12345678");
  // A blocking open of a FIFO without a writer would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);  // no writer: opening must not block
  struct Case {
    std::string path;
    std::size_t limit;
    std::string want;  // empty: the content is read
  };
  // A limit equal to the size (8 bytes) is accepted and one byte less is refused, so the limit is
  // inclusive.
  const Case cases[] = {
      {Path("f"), 8, ""},
      {Path("f"), 7, "read " + Path("f") + ": file larger than 7 bytes"},
      {Path("fifo"), 8, "read " + Path("fifo") + ": not a regular file"},
      {"/dev/zero", 8, "read /dev/zero: not a regular file"},
      {dir_, 8, "read " + dir_ + ": is a directory"},
      {Path("missing"), 8, "open " + Path("missing") + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    auto got = ReadRegularFile(c.path, c.limit);
    if (c.want.empty()) {
      EXPECT_EQ(got.value(), "12345678");
    } else {
      EXPECT_EQ(base::ErrorText(got), c.want) << c.path;
    }
  }
}

TEST_F(FileTest, AtomicFileWritesThroughLinks) {
  // A chain of two links, the last one relative and dangling: the file at its
  // end is created, and the links stay.
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
  // The relative target is resolved from the link's own directory, so it names dir_/real/target,
  // which does not exist yet.
  ASSERT_EQ(::symlink("real/target", Path("second").c_str()), 0);
  ASSERT_EQ(::symlink(Path("second").c_str(), Path("first").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomic(Path("first"), "one", 0600));
  EXPECT_EQ(Content(Path("real/target")), "one");
  ASSERT_TRUE(WriteFileAtomic(Path("first"), "two", 0600));
  EXPECT_EQ(Content(Path("real/target")), "two");
  EXPECT_TRUE(fs::is_symlink(Path("first")));
  EXPECT_TRUE(fs::is_symlink(Path("second")));
  // Only the top level is listed here; real/, where the temporary file lives, is not checked.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"first", "real", "second"}));

  // A link to itself never ends its chain, so opening it fails with the too-many-levels error.
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  EXPECT_EQ(base::ErrorText(WriteFileAtomic(Path("loop"), "x", 0600)),
            "open " + Path("loop") + ": too many levels of symbolic links");
}

TEST_F(FileTest, MkdirAllCreatesParentsAndRefusesFiles) {
  const std::string nested = Path("a/b/c");
  ASSERT_TRUE(MkdirAll(nested, 0755));
  EXPECT_EQ(Mode(Path("a")), 0755u);
  EXPECT_EQ(Mode(nested), 0755u);
  EXPECT_TRUE(MkdirAll(nested, 0755)) << "an existing directory is fine";

  Put(Path("file"), "x");
  auto r = MkdirAll(Path("file/sub"), 0755);
  ASSERT_FALSE(r);
  // The error names the parent that is not a directory, "file", not the requested "file/sub".
  EXPECT_EQ(r.error().message(), "mkdir " + Path("file") + ": not a directory");
}

TEST_F(FileTest, WriteFileAtomicReplacesTheWholeFile) {
  const std::string target = Path("prod.yaml");
  ASSERT_TRUE(WriteFileAtomic(target, "first version, rather long\n", 0600));
  EXPECT_EQ(Content(target), "first version, rather long\n");
  EXPECT_EQ(Mode(target), 0600u);

  // A mode other than the one requested below shows that the new file does not inherit the old
  // file's mode.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_TRUE(WriteFileAtomic(target, "short\n", 0600));
  EXPECT_EQ(Content(target), "short\n") << "no remainder of the longer old content";
  EXPECT_EQ(Mode(target), 0600u) << "the new file gets the requested mode";
  EXPECT_EQ(Entries(), std::vector<std::string>{"prod.yaml"});
}

TEST_F(FileTest, LongestNamesStillWork) {
  // 250 characters plus ".yaml" give a 255-byte name, the usual maximum element length, so
  // ".NAME.tmp-XXXXXXXX" cannot fit and the short temporary name has to be used.
  const std::string name(250, 'n');
  ASSERT_TRUE(WriteFileAtomic(Path(name + ".yaml"), "x", 0600));
  EXPECT_EQ(Content(Path(name + ".yaml")), "x");
}

TEST_F(FileTest, AtomicFileStreamsAndCommitsOnce) {
  const std::string target = Path("bundle.zip");
  Put(target, "old");
  {
    auto file = AtomicFile::Create(target, 0600);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("new "));
    ASSERT_TRUE(file->Write("content"));
    EXPECT_EQ(Content(target), "old") << "nothing changes before the commit";
    ASSERT_TRUE(file->Commit());
    // Once committed, a second Commit reports failure.
    EXPECT_FALSE(file->Commit());
  }
  EXPECT_EQ(Content(target), "new content");

  {
    // Leaving the block destroys this file uncommitted, which must remove its temporary file and
    // keep "new content".
    auto dropped = AtomicFile::Create(target, 0600);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->Write("never committed"));
  }
  EXPECT_EQ(Content(target), "new content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"bundle.zip"});
}

using cvxtest::FileSizeLimit;

TEST_F(FileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string target = Path("prod.yaml");
  Put(target, "the only copy of the key\n");
  base::Result<> r;
  {
    // The limit lives only for this block, so it bounds the write of 4096 bytes and nothing the
    // checks below do.
    FileSizeLimit limit(8);
    r = WriteFileAtomic(target, std::string(4096, 'x'), 0600);
  }
  ASSERT_FALSE(r);
  // The failing write names the temporary file, whose name starts with ".prod.yaml.tmp-" beside
  // the destination.
  EXPECT_TRUE(r.error().message().starts_with("write " + Path(".prod.yaml.tmp-")))
      << r.error().message();
  EXPECT_TRUE(r.error().message().ends_with(": file too large")) << r.error().message();
  EXPECT_EQ(Content(target), "the only copy of the key\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"prod.yaml"});
}

TEST_F(FileTest, FailedRenameLeavesNoTemporary) {
  // A non-empty directory cannot be replaced by a file, whoever we are.
  fs::create_directories(Path("prod.yaml/inside"));
  // The temporary file is written fine; only the rename over the directory fails, so this checks
  // the cleanup after a rename error.
  auto r = WriteFileAtomic(Path("prod.yaml"), "x", 0600);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("rename ")) << r.error().message();
  EXPECT_TRUE(fs::is_directory(Path("prod.yaml/inside")));
  EXPECT_EQ(Entries(), std::vector<std::string>{"prod.yaml"});
}

TEST_F(FileTest, ReadOnlyDirectoryKeepsTheOldFile) {
  const std::string target = Path("prod.yaml");
  Put(target, "old\n");
  // A 0555 directory refuses the temporary file; the write goes through RunUnprivileged because
  // mode bits do not stop a privileged process.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const std::string message = cvxtest::RunUnprivileged(dir_, [&] {
    auto r = WriteFileAtomic(target, "new\n", 0600);
    return r ? std::string("written") : r.error().message();
  });
  // The directory is made writable again before the checks, so that nothing depends on TearDown.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_TRUE(message.ends_with(": permission denied")) << message;
  EXPECT_EQ(Content(target), "old\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"prod.yaml"});
}

}  // namespace
}  // namespace pathutil
