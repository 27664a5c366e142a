// Listing an archive through the plug-in: Open with the file's first bytes, GetListItem
// until the list ends, Close. An extraction runs the same steps first, because the
// plug-in extracts by what the last Open decided (tar or plain gzip, the default name).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fmthost/file_system.h"
#include "fmthost/plugin_loader.h"

namespace fmthost {

struct ListedItem {
  std::string name;  // as stored in the archive
  uint64_t size = 0;
  uint64_t packed_size = 0;  // kUnknownPackedSize for tar entries
  uint64_t time = 0;         // FILETIME, UTC
  bool directory = false;
};

// The packed size the plug-in reports for a tar entry: it is not known per entry.
inline constexpr uint64_t kUnknownPackedSize = 1ULL << 63;

// What the plug-in tells about a plain gzip file beyond its one item.
struct GzipDetails {
  std::string os_name;  // the system that made the file; empty when unknown
  bool comment = false;
  bool encrypted = false;
};

enum class ListingStatus {
  kListed,          // the list ended normally
  kCannotRead,      // the file could not be read (read_error says why)
  kNotRegularFile,  // a directory, a pipe, a device (file_kind says which): the plug-in
                    // reads archives from regular files only, and seeks in them
  kNotRecognised,   // Open did not take the file
  kBadData,         // the list ended on bad archive data
  kReadError,       // the list ended on a read error in the decoded data
  kCancelled,       // the user stopped it
};

struct ListingOutcome {
  ListingStatus status = ListingStatus::kListed;
  std::string read_error;
  FileKind file_kind = FileKind::kRegular;
  std::string format;  // the format name Close wrote: "GZIP", "TAR+GZIP"
  GzipDetails details;
  bool has_details = false;  // the plug-in listed a plain gzip file
  size_t items = 0;
  uint64_t total_size = 0;
};

// How many leading bytes of the file Open is shown.
inline constexpr size_t kOpenProbeSize = 1024;

// Who hears of the listing as it goes; either may be empty.
struct ListingObserver {
  std::function<void()> recognised;             // Open took the file
  std::function<void(const ListedItem&)> item;  // every item, in order
};

// Lists path through a plug-in that has been prepared.
ListingOutcome ListArchive(const Plugin& plugin, const std::string& path,
                           const ListingObserver& observer);

// Calls Prepare with the service table and a format-information record of the host's.
void PreparePlugin(const Plugin& plugin, const void* services);

}  // namespace fmthost
