// The operating-system layer: what the plug-in needs of files, directories and times, in
// its own words (names chosen not to collide with the Win32 macros). win32.cpp implements it with
// the Win32 calls, posix.cpp for Linux. Paths separate their components as path_text.h's
// IsSeparator says: '\' and '/' on Windows, '/' alone on Linux. Nothing here throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

namespace gzfmt::platform {

// A FILETIME: 100-nanosecond ticks since 1601-01-01 (UTC, or local where named so).
using FileTime = uint64_t;

// Ticks from 1601-01-01 to 1970-01-01.
inline constexpr FileTime kUnixEpochAsFileTime = 116444736000000000ULL;
inline constexpr FileTime kTicksPerSecond = 10000000ULL;

// A count of seconds since 1970-01-01 UTC (before it when negative) as a FILETIME.
constexpr FileTime FileTimeFromUnixSeconds(int64_t seconds) {
  return static_cast<FileTime>(seconds * static_cast<int64_t>(kTicksPerSecond) +
                               static_cast<int64_t>(kUnixEpochAsFileTime));
}

enum class SeekOrigin { kStart, kCurrent, kEnd };

// Which file a path names: the same pair means the same file, whatever the spelling
// (device and inode on Linux, volume serial number and file index on Windows).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Result of a failed seek: all bits set.
inline constexpr uint64_t kSeekFailed = ~0ULL;

// Permission bits as Linux keeps them: read, write and search for the owner, the group
// and others (0777). Set-user-ID, set-group-ID and sticky are never among them. Windows
// has no such bits: there every call that sets them does nothing and succeeds, and every
// call that reads them fails.
using PermissionBits = uint32_t;
inline constexpr PermissionBits kPermissionBits = 0777;

// The bits the process's umask takes from what it makes; 0 on Windows. Read without
// changing the umask where the system allows it, since the host may make files on other
// threads meanwhile.
PermissionBits CreationMask();

// The archive, open for reading only: shared with readers and writers, opened only if it
// exists, read sequentially. Move-only; closes itself when destroyed.
class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile() { Close(); }
  ArchiveFile(ArchiveFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  ArchiveFile& operator=(ArchiveFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  bool Open(const char* path);
  bool IsOpen() const;
  // True when the system closed the file; false when none was open or closing failed.
  bool Close();
  // Reads up to count bytes; the number obtained, 0 at the end or on failure.
  uint32_t Read(void* buffer, uint32_t count);
  // The new position, or kSeekFailed.
  uint64_t Seek(SeekOrigin origin, int64_t distance);
  // The file's own last-write time (UTC); false when it cannot be had.
  bool LastWriteTime(FileTime* time) const;
  // Which file is open; false when none is or it cannot be had.
  bool Identity(FileIdentity* identity) const;
  // The file's own permission bits; false when none is open, or on Windows.
  bool Permissions(PermissionBits* bits) const;

 private:
  // A file descriptor or a HANDLE; -1 is neither a valid descriptor nor a valid handle.
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;
};

// An output file: a buffered stream opened for writing in byte mode, always on a file made
// anew. An existing file or symbolic link at the path is removed first and the new file
// created exclusively in its place, so that nothing is written through a link or into a
// file that other names share (a hard link to a file outside the destination). Anything
// else at the path (a directory, a device, a FIFO) is refused, and opening never waits.
// Windows decides by the handle: under wine a link to a file looks like the file itself to
// every query by name, and is refused there, since removing it would remove its target.
// Move-only; closes itself when destroyed.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Close(); }
  OutputFile(OutputFile&& other) noexcept
      : stream_(std::exchange(other.stream_, nullptr)), buffer_(std::move(other.buffer_)) {}
  OutputFile& operator=(OutputFile&& other) noexcept {
    if (this != &other) {
      Close();
      stream_ = std::exchange(other.stream_, nullptr);
      buffer_ = std::move(other.buffer_);
    }
    return *this;
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const char* path);
  // Creates path as a new file and opens it, in one request to the system that also
  // refuses every symbolic link on the way, so that what opens is a regular file this call
  // made, reached through no link. False, with nothing created or opened and the system's
  // last error as it was, when anything exists at path (a link included), a link stands on
  // the way, or the system cannot do this in one request (always on Windows; on Linux
  // without openat2): the caller then takes Open and its own checks, which meet the same
  // case as if this had not been tried.
  bool OpenNew(const char* path);
  bool IsOpen() const { return stream_ != nullptr; }
  bool IsCharacterDevice() const;
  // The number of bytes written.
  size_t Write(const void* data, size_t count);
  bool Flush();
  // Flushes, then sets the last-write time alone, so that the closed file shows it.
  bool SetLastWriteTime(FileTime utc);

  // A file with holes (a sparse tar entry) is written by skipping over them: the bytes
  // skipped read as zeros. MarkSparse asks the system to leave them unallocated, which
  // Windows does only for a file so marked (Linux always does; there it does nothing);
  // a system that refuses still gets the zeros. SkipTo moves the write position to
  // offset from the file's start without writing. SetSize makes the file exactly size
  // bytes long, for a file that ends in a hole; it ends the writing.
  void MarkSparse();
  bool SkipTo(uint64_t offset);
  bool SetSize(uint64_t size);
  // Gives the open file the permission bits in bits & kPermissionBits, through the open
  // file itself (never by name, which could have been swapped meanwhile). Writing goes
  // on as before: the bits are checked only when a file is opened.
  bool SetPermissions(PermissionBits bits);
  // True when every byte reached the file and it closed.
  bool Close();

  // The stream's buffer: large, so that a big output is written in few system calls.
  static constexpr size_t kBufferSize = 256 * 1024;

 private:
  // Gives the newly opened stream a buffer of kBufferSize, or leaves it the default one
  // when there is no memory for it.
  void UseLargeBuffer();

  std::FILE* stream_ = nullptr;
  // The stream's buffer, when it got one of ours; freed only after the stream is closed.
  std::unique_ptr<char[]> buffer_;
};

// A file opened for reading in byte mode (the target of a tar link). Only a regular file
// that the path itself names is opened: a FIFO, socket or device is refused, so that
// opening never waits and acts on nothing, and so is a symbolic link at the path (on
// Windows any reparse point, and a link the system follows without showing it, as wine
// does for links to files), which could lead anywhere. IsCharacterDevice answers for what
// opened. Move-only; closes itself when destroyed.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(InputFile&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
  InputFile& operator=(InputFile&& other) noexcept {
    if (this != &other) {
      Close();
      stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const char* path);
  bool IsOpen() const { return stream_ != nullptr; }
  bool IsCharacterDevice() const;
  // The open file's permission bits; false when none is open, or on Windows.
  bool Permissions(PermissionBits* bits) const;
  // Reads up to count bytes; the number obtained, 0 at the end or on failure.
  size_t Read(void* buffer, size_t count);
  bool Close();

 private:
  std::FILE* stream_ = nullptr;
};

// Creates the last component of path only; false when that fails, an existing
// directory included.
bool MakeDirectory(const char* path);
bool RemoveFile(const char* path);

// What a path names. Linux follows symbolic links; Windows reports what its attribute
// query sees, which for a link is the link's own kind (a dangling link is a file there).
enum class PathKind { kNothing, kFile, kDirectory };
PathKind KindOfPath(const char* path);
// Whether the path itself is a symbolic link (on Windows: any reparse point, junctions
// included); a link further up the path does not count.
bool IsSymbolicLink(const char* path);
// What the path itself is, a final symbolic link taken as itself (not followed), in one
// query of the file system. On Windows any reparse point, junctions included, is a link,
// as for IsSymbolicLink.
enum class EntryKind { kNothing, kLink, kDirectory, kOther };
EntryKind KindOfEntry(const char* path);
// Whether any component of a relative path, the last one included, is a symbolic link
// (or reparse point): the path reaches something through a link.
bool PassesThroughLink(const char* relative_path);
// PassesThroughLink's answer in one query, for systems that resolve a whole path refusing
// every link on the way: true with *passes set, or false when the walk is needed (always
// on Windows; on Linux without openat2, or when the query fails for another reason). The
// system's last error is left as the walk would leave it.
bool TestPathForLinksAtOnce(const char* relative_path, bool* passes);
// Which file the path names, a final symbolic link taken as itself (not followed).
bool IdentifyPath(const char* path, FileIdentity* identity);
// The last-write time (UTC) of what the path names, as a directory search reports it.
bool FindLastWriteTime(const char* path, FileTime* time);

// What the end of an extraction sets on a directory it made: its last-write time and, on
// Linux when sets_bits, its permission bits (bits & kPermissionBits, nothing else).
struct DirectoryStamp {
  FileTime last_write = 0;  // UTC
  PermissionBits bits = 0;
  bool sets_bits = false;
};
// Stamps the directory at a relative path through a handle on the directory itself,
// reached through no symbolic link, junction or other reparse point on the way or at the
// path, so that nothing outside is touched whatever was put in the destination since it
// was made. False, with nothing set, when no directory can be opened so.
bool StampDirectory(const char* relative_path, const DirectoryStamp& stamp);

// The process's current directory, as text; false when it does not fit capacity bytes
// (the zero included).
bool GetCurrentDir(char* buffer, size_t capacity);
bool SetCurrentDir(const char* path);
// The absolute form of path: joined to the current directory when relative, with "."
// and ".." components and repeated separators resolved as text (the file system is not
// asked). Written with the system's separator ('\' on Windows, '/' on Linux); Windows
// keeps a trailing separator, Linux does not. The length, or 0 when it fails or does not
// fit capacity bytes (the zero included).
size_t FullPathName(const char* path, char* buffer, size_t capacity);

// What a directory tree copy asks of its caller as it goes, from the thread that copies,
// in the order it meets what each call is about.
class TreeCopyObserver {
 public:
  // Before each entry met below the source, whether it is copied or not: false stops the
  // copy there (the caller's budget is spent).
  virtual bool TakeEntry() noexcept = 0;
  // Before count bytes of a file are written: false stops the copy there, and the file
  // being written goes.
  virtual bool TakeBytes(uint64_t count) noexcept = 0;
  // Whether the file that stands at path in the copy (the destination as given, then the
  // names below it, joined by the system's separator), which is the file identity names
  // (a final link taken as itself), may be replaced. False leaves it as it is, and the
  // caller says why; the copy goes on with the next entry.
  virtual bool MayReplace(const FileIdentity& identity, const char* path) noexcept = 0;

 protected:
  ~TreeCopyObserver() = default;
};

// How a directory tree copy ended.
enum class TreeCopyResult {
  kCopied,      // every directory and regular file below the source was copied, but for
                // files the observer kept
  kIntoItself,  // the copy would be the source or lie inside it: nothing was copied
  kOverBudget,  // the observer stopped it: what was copied before stays, the file being
                // written goes
  kIncomplete,  // part or all of it could not be made: a directory that could not be read,
                // a file that could not be read, created or written (a full disk), a tree
                // deeper than 128 levels, a link or other non-directory where the copy
                // makes a directory, a link at the destination that could not be removed;
                // the rest was copied. The system's last error is the first failure's
                // reason, or 0 when the system refused nothing (a tree too deep).
};

// Copies the directory tree at source to destination, without questions, as the shell
// copies a folder: when destination does not exist it becomes the copy (missing parents are
// made); when it is a directory the copy goes into it, as destination/<source's last
// component>, merged with what is there. Directories and regular files are copied, files
// with their contents and last-write times, directories with their last-write times, set
// once everything in them is written; on Linux both keep the source's permission bits
// less the umask (as a copy without -p makes them). Devices, FIFOs and sockets are not
// copied, nor is anything more than 128 levels below the source.
//
// No link (on Windows no reparse point) is followed on either side. One inside the source
// is neither entered nor copied. A symbolic link at destination itself is removed and the
// copy takes its place; below it, a link where the copy writes a file is replaced by the
// file, and one where it makes a directory is left, with that part of the copy. A file
// that stands where the copy writes one is replaced, never written in place: the copy is
// made as a new file, so that a hard link there to a file elsewhere keeps that file's
// bytes.
//
// Refuses, copying nothing, when the copy would be the source or lie below it: as the full
// paths say, or as the file system says of the directories on the copy's way, whatever
// their spelling (a short name on Windows, a link on Linux).
TreeCopyResult CopyDirectoryTree(const char* source, const char* destination,
                                 TreeCopyObserver& observer);

// What a walk of a directory tree found below its top: the bytes of its regular files, and
// its entries (files, directories and anything else).
struct TreeSize {
  uint64_t bytes = 0;
  uint64_t entries = 0;
  // The bytes plus entry_cost for each entry, at most UINT64_MAX.
  uint64_t Cost(uint64_t entry_cost) const {
    const uint64_t for_entries =
        entry_cost != 0 && entries > UINT64_MAX / entry_cost ? UINT64_MAX : entries * entry_cost;
    return bytes > UINT64_MAX - for_entries ? UINT64_MAX : bytes + for_entries;
  }
};

// What copying the directory tree at path would write, as deep as CopyDirectoryTree copies.
// No link is followed; on Windows reparse points are counted as entries and not entered.
// Stops as soon as the cost (TreeSize::Cost) passes limit, so that it is then some value
// above limit and the entries counted are those walked. False when path is no directory
// that can be read.
bool MeasureTree(const char* path, uint64_t entry_cost, uint64_t limit, TreeSize* size);

// Time conversions with Windows semantics. DOS date-times are packed: date in the high
// 16 bits, time in the low 16, two-second resolution, 1980-01-01 to 2107-12-31; values
// outside that range are refused.
bool FileTimeToLocalFileTime(FileTime utc, FileTime* local);
bool LocalFileTimeToFileTime(FileTime local, FileTime* utc);
bool FileTimeToDosDateTime(FileTime time, uint32_t* packed);
bool DosDateTimeToFileTime(uint32_t packed, FileTime* time);

}  // namespace gzfmt::platform
