// CopyDirectoryTree for Windows: a walk of our own by directory searches, iterative and
// bounded, as on Linux. The shell's copy of a folder follows links on both sides (wine's
// does), and can neither be charged to a budget nor be told to leave a file alone, so it
// is not used. Reparse points (symbolic links and junctions) are neither entered nor
// copied in the source, and never written through in the copy; every entry and every
// piece written is paid for through the observer first.
//
// Files are made new: one that stands where the copy writes is replaced by a new file,
// written beside it under a temporary name and moved over it. Deleting the old name first
// would not do under wine, which deletes the file a symbolic link points to instead of the
// link (and shows a link to a file as a plain file).
//
// Wine shows a link to a directory as a reparse point, which the walk leaves alone, but
// gives no way to tell a link to a file from the file: inside the source, such a link is
// copied as the file it leads to.
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/path_buffer.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "platform/win32_directory_search.h"

namespace gzfmt::platform {
namespace {

// Directories deeper than this below the source are left out (and the copy is
// incomplete), as on Linux.
constexpr size_t kMaxDepth = 128;
// Bytes moved per read and write.
constexpr DWORD kCopyPiece = 8192;
// Temporary names tried beside a file that is replaced.
constexpr int kTemporaryNames = 16;

// A file handle, closed when it goes.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Take(HANDLE handle) {
    Reset();
    handle_ = handle;
  }
  // True when there was a handle and it closed.
  bool Close() { return valid() && ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)); }
  void Reset() { Close(); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// One directory of the walk: its search, the lengths the three paths had before its
// name was added to them, and the source directory's last-write time, which the copy
// takes once everything in it is written.
struct Level {
  DirectorySearch search;
  size_t from_length = 0;
  size_t to_length = 0;
  size_t shown_length = 0;
  FILETIME source_time{};
};

// Gives the directory copy at path the source's last-write time, through a handle on the
// directory itself (a reparse point put there since it was made is opened as itself, and
// refused).
bool SetDirectoryTime(const char* path, const FILETIME& time) {
  const UniqueHandle directory(::CreateFileA(
      path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!directory.valid() || !::GetFileInformationByHandle(directory.get(), &info))
    return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  return ::SetFileTime(directory.get(), nullptr, nullptr, &time) != FALSE;
}

// The last-write time of the directory at path, opened as itself.
bool DirectoryTime(const char* path, FILETIME* time) {
  const UniqueHandle directory(::CreateFileA(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return directory.valid() && ::GetFileTime(directory.get(), nullptr, nullptr, time) != FALSE;
}

// Which file path names. Following links, it is what the system reaches through the path;
// not following, a final link or junction is taken as itself.
bool IdentityOf(const char* path, bool follow, FileIdentity* identity) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const UniqueHandle file(::CreateFileA(path, 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, flags, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info))
    return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

// Drops the separators at the end of a full path, but not the one of a drive's root.
void TrimSeparators(PathBuffer* path) {
  while (path->Length() > 3 && path_text::IsSeparator(path->Last()))
    path->Cut(path->Length() - 1);
}

// Whether the copy at target (a full path) would be the source or lie inside it, as the
// file system has it, whatever the spelling (a short name, other case): whether one of the
// directories the copy goes through (links followed, as making the copy follows them), or
// target itself (a final link taken as itself), is the source. Paths that cannot be
// opened are missing, and cannot be the source.
bool LiesInside(const char* target, const FileIdentity& source) {
  char prefix[MAX_PATH];
  const size_t length = std::strlen(target);
  if (length >= sizeof(prefix))
    return true;  // not examined, so not trusted
  std::memcpy(prefix, target, length + 1);
  // The shortest prefixes ("\\", "C:") name no directory of their own: "C:" alone is the
  // drive's current directory.
  for (size_t end = 3; end <= length; ++end) {
    if (end < length && !path_text::IsSeparator(prefix[end]))
      continue;
    prefix[end] = '\0';
    FileIdentity identity;
    const bool known = IdentityOf(prefix, end < length, &identity);
    prefix[end] = target[end];
    if (known && identity == source)
      return true;
  }
  return false;
}

// Removes the link or junction at path itself, never what it leads to.
bool RemoveLink(const char* path, DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryA(path) != FALSE
                                                      : ::DeleteFileA(path) != FALSE;
}

// Makes the directory at path, or takes the one that is there; anything else there, a
// junction or directory link included, fails.
bool MakeOrFindDirectory(const char* path) {
  if (::CreateDirectoryA(path, nullptr))
    return true;
  if (::GetLastError() != ERROR_ALREADY_EXISTS)
    return false;
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return true;
  }
  ::SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

// Makes every missing directory of a full path, as the shell does for a destination whose
// parents do not exist yet, then the last one. Links further up are the caller's to judge.
bool MakeDirectories(const char* full_path) {
  char prefix[MAX_PATH];
  const size_t length = std::strlen(full_path);
  if (length >= sizeof(prefix))
    return false;
  std::memcpy(prefix, full_path, length + 1);
  for (size_t end = 1; end < length; ++end) {
    if (!path_text::IsSeparator(prefix[end]))
      continue;
    // A drive or share that is there already, or cannot be made, leaves the last
    // directory to fail.
    prefix[end] = '\0';
    ::CreateDirectoryA(prefix, nullptr);
    prefix[end] = full_path[end];
  }
  return MakeOrFindDirectory(full_path);
}

// The first thing the walk could not copy, kept so that an incomplete copy ends with the
// system's reason for it as the last error (0 for what the system did not refuse: a tree
// too deep).
class FirstFailure {
 public:
  void Note(DWORD error) {
    if (!failed_)
      error_ = error;
    failed_ = true;
  }
  TreeCopyResult Result() const {
    if (!failed_)
      return TreeCopyResult::kCopied;
    ::SetLastError(error_);
    return TreeCopyResult::kIncomplete;
  }

 private:
  bool failed_ = false;
  DWORD error_ = 0;
};

// The result of a copy that could not start, with the system's reason as the last error.
TreeCopyResult NotStarted(DWORD error) {
  ::SetLastError(error);
  return TreeCopyResult::kIncomplete;
}

// How one file's copy ended; kFailed leaves the reason as the last error.
enum class FileOutcome { kCopied, kLeft, kFailed, kOverBudget };

// Moves the bytes of in to out, each piece paid for before it is written.
FileOutcome CopyBytes(HANDLE in, HANDLE out, TreeCopyObserver& observer) {
  char piece[kCopyPiece];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, piece, sizeof(piece), &got, nullptr))
      return FileOutcome::kFailed;
    if (got == 0)
      return FileOutcome::kCopied;
    if (!observer.TakeBytes(got))
      return FileOutcome::kOverBudget;
    DWORD written = 0;
    if (!::WriteFile(out, piece, got, &written, nullptr) || written != got)
      return FileOutcome::kFailed;
  }
}

HANDLE CreateNewFile(const char* path) {
  return ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creates a new file beside path, under a name of its own, into *temporary; false when no
// name of those tried is free.
bool CreateTemporaryBeside(const char* path, PathBuffer* temporary, UniqueHandle* file) {
  const std::string_view text(path);
  size_t directory_end = text.size();
  while (directory_end > 0 && !path_text::IsSeparator(text[directory_end - 1]))
    --directory_end;
  if (directory_end == 0)
    return false;
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof(name), "~gzfmt-copy-%d.tmp", attempt);
    if (!temporary->Assign(text.substr(0, directory_end - 1)) || !temporary->Push('\\', name))
      return false;
    file->Take(CreateNewFile(temporary->c_str()));
    if (file->valid())
      return true;
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  return false;
}

// Copies the regular file from to the path to, bytes and last-write time; shown is how
// reports name the copy. A file is made new: where something other than a directory
// stands, and the observer allows it to be replaced, the copy is written beside it and
// moved over it, so that a hard or symbolic link there is replaced, never written through.
// A file that fails part way goes.
FileOutcome CopyRegularFile(const char* from, const char* to, const char* shown,
                            TreeCopyObserver& observer) {
  // The reparse-point flag opens a link that came since the search as itself, which is
  // then refused, rather than what it points to.
  const UniqueHandle in(::CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                      nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!in.valid() || !::GetFileInformationByHandle(in.get(), &info))
    return FileOutcome::kFailed;
  // A file that became something else since the directory was read.
  if (::GetFileType(in.get()) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    ::SetLastError(0);
    return FileOutcome::kFailed;
  }
  UniqueHandle out(CreateNewFile(to));
  PathBuffer temporary;
  const bool replaces = !out.valid();
  if (replaces) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return FileOutcome::kFailed;
    const DWORD existing = ::GetFileAttributesA(to);
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ::SetLastError(ERROR_ALREADY_EXISTS);
      return FileOutcome::kFailed;
    }
    // What cannot be opened (a link that leads nowhere) is no file that must stay.
    FileIdentity identity;
    if (IdentityOf(to, false, &identity) && !observer.MayReplace(identity, shown))
      return FileOutcome::kLeft;
    if (!CreateTemporaryBeside(to, &temporary, &out))
      return FileOutcome::kFailed;
  }
  const char* made = replaces ? temporary.c_str() : to;
  FileOutcome outcome = CopyBytes(in.get(), out.get(), observer);
  if (outcome == FileOutcome::kCopied &&
      !::SetFileTime(out.get(), nullptr, nullptr, &info.ftLastWriteTime)) {
    outcome = FileOutcome::kFailed;
  }
  if (!out.Close() && outcome == FileOutcome::kCopied)
    outcome = FileOutcome::kFailed;
  if (outcome == FileOutcome::kCopied && replaces &&
      !::MoveFileExA(temporary.c_str(), to, MOVEFILE_REPLACE_EXISTING)) {
    outcome = FileOutcome::kFailed;
  }
  if (outcome != FileOutcome::kCopied) {
    const DWORD error = ::GetLastError();
    ::DeleteFileA(made);
    ::SetLastError(error);
  }
  return outcome;
}

}  // namespace

TreeCopyResult CopyDirectoryTree(const char* source, const char* destination,
                                 TreeCopyObserver& observer) {
  // The source and the copy as full paths, extended and cut back as the walk goes; and the
  // copy as the caller named it, for reports.
  PathBuffer from;
  PathBuffer to;
  PathBuffer shown;
  char full[MAX_PATH];
  if (FullPathName(source, full, sizeof(full)) == 0 || !from.Assign(full) ||
      FullPathName(destination, full, sizeof(full)) == 0 || !to.Assign(full)) {
    return NotStarted(ERROR_FILENAME_EXCED_RANGE);
  }
  TrimSeparators(&from);
  TrimSeparators(&to);
  shown.Assign(destination);
  while (shown.Length() > 1 && path_text::IsSeparator(shown.Last()))
    shown.Cut(shown.Length() - 1);

  FileIdentity source_identity;
  if (!IdentityOf(from.c_str(), true, &source_identity))
    return TreeCopyResult::kIncomplete;

  // Into an existing directory, the copy goes below it under the source's own name. A
  // link or junction at the destination is replaced by the copy, once it is known that
  // the copy may be made.
  const DWORD attributes = ::GetFileAttributesA(to.c_str());
  const bool replaces_link =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (attributes != INVALID_FILE_ATTRIBUTES && !replaces_link &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    const std::string_view name = path_text::LastComponent(from.c_str());
    if (name.empty() || !to.Push('\\', name))
      return NotStarted(ERROR_FILENAME_EXCED_RANGE);
    shown.Push('\\', name);
  }
  if (path_text::IsSameOrBelow(to.c_str(), from.c_str(), true) ||
      LiesInside(to.c_str(), source_identity)) {
    return TreeCopyResult::kIntoItself;
  }
  if (replaces_link && !RemoveLink(to.c_str(), attributes))
    return TreeCopyResult::kIncomplete;
  FileIdentity copy_root;
  if (!MakeDirectories(to.c_str()) || !IdentityOf(to.c_str(), false, &copy_root))
    return NotStarted(::GetLastError());
  // The directories were looked at before they were made; should the copy have come to be
  // the source after all, it is not made into itself.
  if (copy_root == source_identity)
    return TreeCopyResult::kIntoItself;

  std::array<Level, kMaxDepth + 1> levels;
  if (!DirectoryTime(from.c_str(), &levels[0].source_time))
    return TreeCopyResult::kIncomplete;
  levels[0].from_length = from.Length();
  levels[0].to_length = to.Length();
  levels[0].shown_length = shown.Length();
  WIN32_FIND_DATAA found{};
  if (!levels[0].search.Start(from.c_str(), &found))
    return TreeCopyResult::kIncomplete;
  FirstFailure failure;
  bool have_entry = true;
  size_t depth = 1;
  while (depth > 0) {
    Level& level = levels[depth - 1];
    if (!have_entry) {
      if (::GetLastError() != ERROR_NO_MORE_FILES)
        failure.Note(::GetLastError());
      level.search.Reset();
      if (!SetDirectoryTime(to.c_str(), level.source_time))
        failure.Note(::GetLastError());
      from.Cut(level.from_length);
      to.Cut(level.to_length);
      shown.Cut(level.shown_length);
      --depth;
      if (depth > 0)
        have_entry = levels[depth - 1].search.Next(&found);
      continue;
    }
    const char* name = found.cFileName;
    if (IsDotOrDotDot(name)) {
      have_entry = level.search.Next(&found);
      continue;
    }
    if (!observer.TakeEntry())
      return TreeCopyResult::kOverBudget;
    const bool is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool is_reparse_point = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A reparse point is neither entered nor copied.
    if (!is_reparse_point) {
      const size_t from_length = from.Length();
      const size_t to_length = to.Length();
      const size_t shown_length = shown.Length();
      const bool named = from.Push('\\', name) && to.Push('\\', name);
      shown.Push('\\', name);
      bool entered = false;
      if (!named) {
        failure.Note(ERROR_FILENAME_EXCED_RANGE);
      } else if (!is_directory) {
        const FileOutcome outcome =
            CopyRegularFile(from.c_str(), to.c_str(), shown.c_str(), observer);
        if (outcome == FileOutcome::kOverBudget)
          return TreeCopyResult::kOverBudget;
        if (outcome == FileOutcome::kFailed)
          failure.Note(::GetLastError());
      } else if (depth > kMaxDepth) {
        failure.Note(0);
      } else {
        // The copy itself, should it have come to lie inside the source by a route the
        // checks before could not see, is not copied again.
        FileIdentity identity;
        if (!IdentityOf(from.c_str(), false, &identity)) {
          failure.Note(::GetLastError());
        } else if (identity != copy_root) {
          Level& below = levels[depth];
          // The search of the directory entered overwrites what found says of it.
          below.source_time = found.ftLastWriteTime;
          if (!MakeOrFindDirectory(to.c_str()) || !below.search.Start(from.c_str(), &found)) {
            failure.Note(::GetLastError());
          } else {
            below.from_length = from_length;
            below.to_length = to_length;
            below.shown_length = shown_length;
            entered = true;
          }
        }
      }
      if (entered) {
        ++depth;
        continue;  // found holds the first entry of the directory entered
      }
      from.Cut(from_length);
      to.Cut(to_length);
      shown.Cut(shown_length);
    }
    have_entry = level.search.Next(&found);
  }
  return failure.Result();
}

}  // namespace gzfmt::platform
