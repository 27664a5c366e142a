// Listing: Prepare, Open, GetListItem and Close. Owns the two values that outlive a
// listing, the tar-mode flag and the default item name, which an extraction relies on.
#pragma once

#include <cstdint>

#include "gzip/archive_reader.h"
#include "gzip/gzip_header.h"
#include "host/host.h"
#include "host/records.h"

namespace gzfmt::host {

// The tar side of a listing, reached only in tar mode.
class TarListing {
 public:
  // Starts the decoded stream of a compressed tar (reads the gzip member header).
  virtual void BeginTarStream() = 0;
  // The next tar entry: a list result.
  virtual int32_t NextTarEntry(ListItemRef item, void* info) = 0;
  // Decodes the rest of the stream and releases it.
  virtual void EndTarStream() = 0;

 protected:
  ~TarListing() = default;
};

// What Open derives from an archive's file name.
struct ArchiveNaming {
  char default_name[kPathCapacity] = {};
  bool tar_mode = false;
};

// The default item name and tar mode for a file-name part (no directories). A name over
// 1023 bytes is cut to 1023 before its extension is looked at.
ArchiveNaming DeriveNaming(const char* file_name);

class Listing {
 public:
  Listing(Host& host, gzip::ArchiveReader& reader, gzip::GzipHeader& header)
      : host_(host), reader_(reader), header_(header) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Connects the tar side; without it a tar-mode listing ends at once.
  void SetTarListing(TarListing* tar) { tar_ = tar; }

  void Prepare(const void* services, void* format_info);
  int32_t Open(const char* path, const uint8_t* data, int32_t size);
  int32_t GetListItem(void* item, void* info);
  int32_t Close(void* arc_info);

  bool TarMode() const { return naming_.tar_mode; }
  // The flag itself, for the decoded stream, which reads it at every chunk it delivers.
  const bool& TarModeFlag() const { return naming_.tar_mode; }
  const char* DefaultName() const { return naming_.default_name; }

 private:
  int32_t ReadGzipItem(ListItemRef item, ArcItemInfoRef info);

  Host& host_;
  gzip::ArchiveReader& reader_;
  gzip::GzipHeader& header_;
  TarListing* tar_ = nullptr;
  ArchiveNaming naming_;
};

}  // namespace gzfmt::host
