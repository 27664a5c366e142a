// Listing: Prepare, Open, GetListItem and Close. Owns the values that Open derives and
// that outlive a listing: the tar-mode flag and the default item name, which an
// extraction relies on, and the archive path, which reports about the archive name.
#pragma once

#include <cstdint>

#include "gzip/archive_reader.h"
#include "gzip/gzip_header.h"
#include "host/host.h"
#include "host/records.h"

namespace gzfmt::plugin {

// The tar side of a listing, reached only in tar mode.
class TarListing {
 public:
  // An archive was opened for a listing, tar or not.
  virtual void ArchiveOpened(const char* path) = 0;
  // Starts the decoded stream of a compressed tar (reads the gzip member header).
  virtual void BeginTarStream() = 0;
  // The next tar entry: a list result.
  virtual int32_t NextTarEntry(host::ListItemRef item, void* info) = 0;
  // Decodes the rest of the stream, releases it and reports when the stream was damaged.
  virtual void EndTarStream() = 0;

 protected:
  ~TarListing() = default;
};

// What Open derives from an archive's file name.
struct ArchiveNaming {
  char default_name[host::kPathCapacity] = {};
  bool tar_mode = false;
};

// The default item name and tar mode for a file-name part (no directories). A name over
// 1023 bytes is cut to 1023 before its extension is looked at.
ArchiveNaming DeriveNaming(const char* file_name);

class Listing {
 public:
  // tar is reached only in tar mode, and not while the listing is being built.
  Listing(host::Host& host, gzip::ArchiveReader& reader, gzip::GzipHeader& header, TarListing& tar)
      : host_(host), reader_(reader), header_(header), tar_(tar) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  void Prepare(const void* services, void* format_info);
  int32_t Open(const char* path, const uint8_t* data, int32_t size);
  int32_t GetListItem(void* item, void* info);
  int32_t Close(void* arc_info);

  bool TarMode() const { return naming_.tar_mode; }
  const char* DefaultName() const { return naming_.default_name; }
  // The path of the last Open that passed the magic test (at most 1023 bytes of it).
  const char* ArchivePath() const { return archive_path_; }

 private:
  int32_t ReadGzipItem(host::ListItemRef item, host::ArcItemInfoRef info);

  host::Host& host_;
  gzip::ArchiveReader& reader_;
  gzip::GzipHeader& header_;
  TarListing& tar_;
  ArchiveNaming naming_;
  char archive_path_[host::kPathCapacity] = {};
};

}  // namespace gzfmt::plugin
