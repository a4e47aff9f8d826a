/*
 * Reads whole files and writes files so they are replaced in one step. ReadFile reads any path
 * with no size bound. ReadRegularFile opens through RegularFile, which refuses anything but a
 * regular file within a byte limit, and it enforces the limit again while reading. AtomicFile
 * writes to a temporary file beside the destination and makes it durable in Commit: fsync, close,
 * rename, then fsync of the directory. Create must come first, then any Write and Rewind calls,
 * then one Commit. A file never committed is removed by Abort or the destructor. The flag done_
 * makes every later call fail with EBADF.
 */
#include "pathutil/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <utility>

#include "gofmt/format.h"
#include "pathutil/path.h"

namespace pathutil {

// Reads to end of file with no size bound and retries reads interrupted by a signal; the
// descriptor is closed on every path out.
base::Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error::FromErrno("open", path, errno);
  std::string content;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return base::Error::FromErrno("read", path, err);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

base::Result<RegularFile> RegularFile::Open(const std::string& path, std::size_t limit) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before fstat can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::Error::FromErrno("open", path, errno);
  // Held in a RegularFile from here on, so the destructor closes fd on each early return below.
  RegularFile file(path, fd, 0);
  struct stat st;
  if (::fstat(fd, &st) != 0) return base::Error::FromErrno("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return base::Error::FromErrno("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return gofmt::Errorf("read %s: not a regular file", path);
  // For example, a limit of 1024 refuses a 2000-byte file here, before anything is read.
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return gofmt::Errorf("read %s: file larger than %d bytes", path,
                         static_cast<std::uint64_t>(limit));
  }
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

// The source's descriptor becomes -1, so only one of the two objects closes it.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns 0 at end of file; only EINTR is retried.
base::Result<std::size_t> RegularFile::Read(char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return base::Error::FromErrno("read", path_, errno);
  }
}

base::Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
  CVX_ASSIGN(file, RegularFile::Open(path, limit));
  std::string content;
  content.reserve(static_cast<std::size_t>(file.size()));
  char buf[16384];
  for (;;) {
    CVX_ASSIGN(n, file.Read(buf, sizeof buf));
    if (n == 0) break;
    // The file may have grown since it was examined.
    if (n > limit - content.size()) {
      return gofmt::Errorf("read %s: file larger than %d bytes", path,
                           static_cast<std::uint64_t>(limit));
    }
    content.append(buf, n);
  }
  return content;
}

// stat follows links, so a link to a directory counts as an existing directory. Parents are
// created first, stopping at ".", "/" or where Dir returns the path itself.
base::Result<> MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::Error::FromErrno("mkdir", path, ENOTDIR);
  }
  const std::string parent = Dir(path);
  if (parent != path && parent != "." && parent != "/") CVX_TRY(MkdirAll(parent, mode));
  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    // Another process may have created it meanwhile.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return base::Error::FromErrno("mkdir", path, err);
  }
  return {};
}

namespace {

// How much a large file's writing gets ahead of the disk before the disk is
// asked to catch up.
constexpr std::uint64_t kWritebackStep = 8 << 20;

// The process id and a per-process counter are mixed in, so two calls differ even if the device
// repeats itself. The result is eight hex digits, which is the 8 that Create reserves.
std::string RandomSuffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const unsigned value = rd() ^ (static_cast<unsigned>(::getpid()) << 16) ^ counter++;
  return gofmt::Sprintf("%08x", value);
}

// Loops over partial writes; on failure returns false with errno in *err.
bool WriteAll(int fd, std::string_view bytes, int* err) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file a path names once its symbolic links are followed: the path
// itself when it is no link (or does not exist), else where the chain ends.
base::Result<std::string> FollowLinks(std::string path) {
  // After 40 links it gives ELOOP. A relative target is taken from the link's directory. A missing
  // target ends the chain, so a dangling link yields the path it points to.
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) return base::Error::FromErrno("open", path, ELOOP);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return base::Error::FromErrno("readlink", path, errno);
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : Join({Dir(path), target});
  }
}

}  // namespace

// Links are resolved first, so the rename replaces the file a link names and not the link. The
// temporary file is created in the same directory, because rename works only within one file
// system.
base::Result<AtomicFile> AtomicFile::Create(std::string path, mode_t mode) {
  CVX_ASSIGN(resolved, FollowLinks(std::move(path)));
  path = std::move(resolved);
  const std::string dir = Dir(path);
  // The temporary name must fit where the destination's name fits.
  std::string prefix = "." + Base(path) + ".tmp-";
  // A 250-byte name gives a 256-byte prefix, and 264 exceeds NAME_MAX (255), so the short prefix
  // is used.
  if (prefix.size() + 8 > NAME_MAX) prefix = ".tmp-";
  for (int attempt = 0;; ++attempt) {
    std::string temp = Join({dir, prefix + RandomSuffix()});
    // O_EXCL never opens an existing file; a name collision is retried up to 100 times.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return AtomicFile(std::move(path), std::move(temp), fd);
    if (errno != EEXIST || attempt >= 100) return base::Error::FromErrno("open", temp, errno);
  }
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_path_(std::move(other.temp_path_)),
      fd_(other.fd_),
      done_(other.done_),
      written_(other.written_),
      writeback_(other.writeback_) {
  // The source is marked done, so its destructor neither closes the descriptor nor removes the
  // temporary file now owned here.
  other.fd_ = -1;
  other.done_ = true;
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    // Discards this object's own uncommitted temporary file before taking the other's.
    Abort();
    path_ = std::move(other.path_);
    temp_path_ = std::move(other.temp_path_);
    fd_ = other.fd_;
    done_ = other.done_;
    written_ = other.written_;
    writeback_ = other.writeback_;
    other.fd_ = -1;
    other.done_ = true;
  }
  return *this;
}

AtomicFile::~AtomicFile() {
  Abort();
}

// Runs at most once: done_ is set by Abort and by a successful Commit, so a committed file is
// never unlinked.
void AtomicFile::Abort() {
  if (done_) return;
  done_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_path_.c_str());
}

base::Result<> AtomicFile::Write(std::string_view bytes) {
  if (done_) return base::Error::FromErrno("write", temp_path_, EBADF);
  int err = 0;
  if (!WriteAll(fd_, bytes, &err)) return base::Error::FromErrno("write", temp_path_, err);
  written_ += bytes.size();
  // Starts the disk writing what came so far without waiting for it: the
  // flush of Commit then waits for the last stretch only. A hint, so its
  // failure is Commit's to find.
  if (written_ - writeback_ >= kWritebackStep) {
    (void)::sync_file_range(fd_, static_cast<off_t>(writeback_),
                            static_cast<off_t>(written_ - writeback_), SYNC_FILE_RANGE_WRITE);
    // writeback_ is where the next range to hint at begins.
    writeback_ = written_;
  }
  return {};
}

base::Result<> AtomicFile::Rewind() {
  if (done_) return base::Error::FromErrno("write", temp_path_, EBADF);
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    return base::Error::FromErrno("truncate", temp_path_, errno);
  }
  // Truncating and seeking back lets the content be written again from the start; the counters
  // restart so the writeback ranges match the new bytes.
  written_ = writeback_ = 0;
  return {};
}

base::Result<> AtomicFile::Commit() {
  if (done_) return base::Error::FromErrno("write", temp_path_, EBADF);
  // Data reaches the disk before the rename, so the destination name never points at unflushed
  // content. On any failure Abort removes the temporary file and leaves the destination untouched.
  if (::fsync(fd_) != 0) {
    const int err = errno;
    Abort();
    return base::Error::FromErrno("sync", temp_path_, err);
  }
  const int fd = fd_;
  // Cleared before close, so Abort after a failed close does not close the descriptor again.
  fd_ = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    Abort();
    return base::Error::FromErrno("close", temp_path_, err);
  }
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    Abort();
    return base::Error::FromErrno("rename", temp_path_ + " " + path_, err);
  }
  // The temporary name no longer exists; done_ keeps the destructor's Abort away from it.
  done_ = true;
  // Makes the rename itself durable. The new file is in place by now, so
  // only a real failure is reported; file systems that cannot sync a
  // directory answer EINVAL.
  const std::string dir = Dir(path_);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return base::Error::FromErrno("open", dir, errno);
  const int rc = ::fsync(dfd);
  // errno is saved before close can overwrite it.
  const int err = errno;
  ::close(dfd);
  if (rc != 0 && err != EINVAL) return base::Error::FromErrno("sync", dir, err);
  return {};
}

// If Write fails, `file` goes out of scope and its destructor removes the temporary file.
base::Result<> WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  CVX_ASSIGN(file, AtomicFile::Create(path, mode));
  CVX_TRY(file.Write(bytes));
  return file.Commit();
}

}  // namespace pathutil
