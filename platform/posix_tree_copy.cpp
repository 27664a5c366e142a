// CopyDirectoryTree for Linux: the shell's copy of a folder, written from what it does, as
// a walk of our own. It goes from directory descriptor to directory descriptor (openat and
// friends, never following a link), so that a link met on either side is skipped or
// refused and cannot lead the copy elsewhere. It is iterative and bounded, so a deep tree
// cannot exhaust the stack, and it asks its observer before every entry it meets and every
// piece it writes, so that the caller's budget holds however the tree changes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/path_buffer.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "platform/posix_directory.h"

namespace gzfmt::platform {
namespace {

// Bytes moved per read and write.
constexpr size_t kCopyPiece = 8192;

// One directory of the walk: where its entries are read, where they are copied to, how
// long the reported path was before its name was added, and what the copy takes from the
// source directory once everything in it is written.
struct Level {
  DirectoryStream source;
  UniqueFd destination;
  size_t shown_length = 0;
  mode_t source_mode = 0;
  timespec source_time{};
};

// The bits a copy gets: the source's permission bits less the umask, as a copy made
// without preserving modes has them; never set-user-ID, set-group-ID or sticky.
mode_t CopiedBits(mode_t source_mode, PermissionBits mask) {
  return static_cast<mode_t>(static_cast<PermissionBits>(source_mode) & kPermissionBits & ~mask);
}

// Gives the copy of a directory, whose entries are all written, the source directory's
// last-write time and bits; the time last, since nothing written into it moves it any
// more. Setting them changes nothing in its parent, which may still be written.
bool FinishDirectory(const Level& level, PermissionBits mask) {
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = level.source_time;
  return ::fchmod(level.destination.get(), CopiedBits(level.source_mode, mask)) == 0 &&
         ::futimens(level.destination.get(), times) == 0;
}

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, data, count);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// The first thing the walk could not copy, kept so that an incomplete copy ends with the
// system's reason for it in errno (0 for what the system did not refuse: a tree too deep).
class FirstFailure {
 public:
  void Note(int error) {
    if (!failed_)
      error_ = error;
    failed_ = true;
  }
  TreeCopyResult Result() const {
    if (!failed_)
      return TreeCopyResult::kCopied;
    errno = error_;
    return TreeCopyResult::kIncomplete;
  }

 private:
  bool failed_ = false;
  int error_ = 0;
};

// How one file's copy ended; kFailed leaves the reason in errno.
enum class FileOutcome { kCopied, kLeft, kFailed, kOverBudget };

// Moves the bytes of in to out, each piece paid for before it is written.
FileOutcome CopyBytes(int in, int out, TreeCopyObserver& observer) {
  char piece[kCopyPiece];
  for (;;) {
    const ssize_t got = ::read(in, piece, sizeof(piece));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return FileOutcome::kFailed;
    if (got == 0)
      return FileOutcome::kCopied;
    if (!observer.TakeBytes(static_cast<uint64_t>(got)))
      return FileOutcome::kOverBudget;
    if (!WriteAll(out, piece, static_cast<size_t>(got)))
      return FileOutcome::kFailed;
  }
}

// Copies the regular file name in source_dir to name in destination_dir, bytes,
// last-write time and bits (CopiedBits); shown is how reports name the copy. What stands at the
// copy's name is replaced only if it is a regular file or a link, and the observer allows it; the
// old name goes first, and the new file is made exclusively, so that nothing is written through a
// hard or symbolic link. A file that fails part way goes.
FileOutcome CopyFileAt(int source_dir, int destination_dir, const char* name, const char* shown,
                       PermissionBits mask, TreeCopyObserver& observer) {
  UniqueFd in(
      ::openat(source_dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!in.valid() || ::fstat(in.get(), &info) != 0)
    return FileOutcome::kFailed;
  // A file that became something else since the directory was read.
  if (!S_ISREG(info.st_mode)) {
    errno = 0;
    return FileOutcome::kFailed;
  }
  struct stat existing {};
  if (::fstatat(destination_dir, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // A directory, device, FIFO or socket in the way is left as it is.
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
      errno = S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
      return FileOutcome::kFailed;
    }
    if (!observer.MayReplace(IdentityOf(existing), shown))
      return FileOutcome::kLeft;
    if (::unlinkat(destination_dir, name, 0) != 0)
      return FileOutcome::kFailed;
  } else if (errno != ENOENT) {
    return FileOutcome::kFailed;
  }
  UniqueFd out(::openat(destination_dir, name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
  if (!out.valid())
    return FileOutcome::kFailed;
  const FileOutcome outcome = CopyBytes(in.get(), out.get(), observer);
  if (outcome != FileOutcome::kCopied) {
    const int error = errno;
    out.Reset();
    ::unlinkat(destination_dir, name, 0);
    errno = error;
    return outcome;
  }
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = info.st_mtim;
  if (::fchmod(out.get(), CopiedBits(info.st_mode, mask)) != 0 ||
      ::futimens(out.get(), times) != 0) {
    return FileOutcome::kFailed;
  }
  return ::close(out.Release()) == 0 ? FileOutcome::kCopied : FileOutcome::kFailed;
}

// Opens the directory name below parent, making it when missing; an existing directory
// is copied into. A link or anything else in its place is not followed and fails.
UniqueFd MakeAndOpenDirectoryAt(int parent, const char* name) {
  if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST)
    return UniqueFd();
  return UniqueFd(::openat(parent, name, kOpenDirectory));
}

// Makes every missing directory of a full path, as the shell does for a destination whose
// parents do not exist yet, and opens the last one. Links further up are the caller's to
// judge and are followed; the last component must be a directory itself.
UniqueFd MakeAndOpenDirectories(char* full_path) {
  for (char* end = full_path + 1; *end != '\0'; ++end) {
    if (*end != '/')
      continue;
    *end = '\0';
    const bool made = ::mkdir(full_path, 0777) == 0 || errno == EEXIST;
    *end = '/';
    if (!made)
      return UniqueFd();
  }
  if (::mkdir(full_path, 0777) != 0 && errno != EEXIST)
    return UniqueFd();
  return UniqueFd(::open(full_path, kOpenDirectory));
}

// Whether the copy at target (a full path) would be the source or lie inside it, as the
// file system has it: whether a directory the copy goes through (links followed, as making
// the copy follows them), or target itself (a final link taken as itself), is the source.
// What is missing cannot be the source, nor can anything below it.
bool LiesInside(const char* target, const FileIdentity& source) {
  char prefix[PATH_MAX];
  const size_t length = std::strlen(target);
  if (length >= sizeof(prefix))
    return true;  // not examined, so not trusted
  std::memcpy(prefix, target, length + 1);
  for (size_t end = 1; end <= length; ++end) {
    if (end < length && prefix[end] != '/')
      continue;
    prefix[end] = '\0';
    struct stat info {};
    const int found = end < length ? ::stat(prefix, &info) : ::lstat(prefix, &info);
    prefix[end] = target[end];
    if (found != 0)
      return false;
    if (IdentityOf(info) == source)
      return true;
  }
  return false;
}

}  // namespace

TreeCopyResult CopyDirectoryTree(const char* source, const char* destination,
                                 TreeCopyObserver& observer) {
  char source_full[PATH_MAX];
  char target[PATH_MAX];
  size_t target_length = 0;
  if (FullPathName(source, source_full, sizeof(source_full)) == 0 ||
      (target_length = FullPathName(destination, target, sizeof(target))) == 0) {
    errno = ENAMETOOLONG;
    return TreeCopyResult::kIncomplete;
  }
  // Reports name the copy as the caller named the destination; a name past the room only
  // makes them less precise.
  PathBuffer shown;
  shown.Assign(destination);

  std::array<Level, kMaxTreeDepth + 1> levels;
  struct stat source_info {};
  if (!levels[0].source.Open(UniqueFd(::open(source_full, kOpenDirectory))) ||
      ::fstat(levels[0].source.fd(), &source_info) != 0) {
    return TreeCopyResult::kIncomplete;
  }
  const FileIdentity source_identity = IdentityOf(source_info);
  levels[0].source_mode = source_info.st_mode;
  levels[0].source_time = source_info.st_mtim;
  const PermissionBits mask = CreationMask();

  // Into an existing directory, the copy goes below it under the source's own name. A
  // link at the destination is replaced by the copy, once it is known that the copy may
  // be made.
  struct stat existing {};
  bool replaces_link = false;
  if (::lstat(target, &existing) == 0) {
    replaces_link = S_ISLNK(existing.st_mode);
    if (S_ISDIR(existing.st_mode)) {
      const std::string_view name = path_text::LastComponent(source_full);
      if (name.empty() || target_length + 1 + name.size() >= sizeof(target)) {
        errno = ENAMETOOLONG;
        return TreeCopyResult::kIncomplete;
      }
      if (target[target_length - 1] != '/')
        target[target_length++] = '/';
      std::memcpy(target + target_length, name.data(), name.size());
      target_length += name.size();
      target[target_length] = '\0';
      shown.Push(path_text::kSeparator, name);
    }
  }
  if (path_text::IsSameOrBelow(target, source_full, false) || LiesInside(target, source_identity)) {
    return TreeCopyResult::kIntoItself;
  }
  if (replaces_link && ::unlink(target) != 0)
    return TreeCopyResult::kIncomplete;

  levels[0].destination = MakeAndOpenDirectories(target);
  levels[0].shown_length = shown.Length();
  struct stat copy_root {};
  if (!levels[0].destination.valid() || ::fstat(levels[0].destination.get(), &copy_root) != 0)
    return TreeCopyResult::kIncomplete;
  // The directories were looked at before they were made; should the copy have come to be
  // the source after all, it is not made into itself.
  if (IdentityOf(copy_root) == source_identity)
    return TreeCopyResult::kIntoItself;

  FirstFailure failure;
  size_t depth = 1;
  while (depth > 0) {
    Level& level = levels[depth - 1];
    errno = 0;
    const dirent* entry = ::readdir(level.source.get());
    if (entry == nullptr) {
      if (errno != 0)
        failure.Note(errno);
      if (!FinishDirectory(level, mask))
        failure.Note(errno);
      level.source.Reset();
      level.destination.Reset();
      shown.Cut(level.shown_length);
      --depth;
      continue;
    }
    const char* name = entry->d_name;
    if (IsDotOrDotDot(name))
      continue;
    if (!observer.TakeEntry())
      return TreeCopyResult::kOverBudget;
    struct stat info {};
    if (::fstatat(level.source.fd(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      failure.Note(errno);
    } else if (S_ISREG(info.st_mode)) {
      const size_t parent_length = shown.Length();
      shown.Push(path_text::kSeparator, name);
      const FileOutcome outcome = CopyFileAt(level.source.fd(), level.destination.get(), name,
                                             shown.c_str(), mask, observer);
      shown.Cut(parent_length);
      if (outcome == FileOutcome::kOverBudget)
        return TreeCopyResult::kOverBudget;
      if (outcome == FileOutcome::kFailed)
        failure.Note(errno);
    } else if (S_ISDIR(info.st_mode)) {
      // The copy itself, should it have come to lie inside the source by a route the
      // checks before could not see, is not copied again.
      if (IdentityOf(info) == IdentityOf(copy_root))
        continue;
      if (depth > kMaxTreeDepth) {
        failure.Note(0);
        continue;
      }
      Level& below = levels[depth];
      struct stat opened {};
      if (!below.source.Open(UniqueFd(::openat(level.source.fd(), name, kOpenDirectory))) ||
          ::fstat(below.source.fd(), &opened) != 0) {
        failure.Note(errno);
        below.source.Reset();
        continue;
      }
      below.source_mode = opened.st_mode;
      below.source_time = opened.st_mtim;
      below.destination = MakeAndOpenDirectoryAt(level.destination.get(), name);
      if (!below.destination.valid()) {
        failure.Note(errno);
        below.source.Reset();
        continue;
      }
      below.shown_length = shown.Length();
      shown.Push(path_text::kSeparator, name);
      ++depth;
    }
    // Symbolic links, devices, FIFOs and sockets are not copied.
  }
  return failure.Result();
}

}  // namespace gzfmt::platform
