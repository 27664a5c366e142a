// CompressedTarListing: the listing's tar side, and the direct-access operations TarOpen,
// TarGetListItem and TarClose, which walk the same stream. A listing of a compressed tar
// is one walk of its decoded stream: Open starts it (the running CRC starts over and the
// gzip header is read), every later GetListItem reads one tar entry, and Close drains the
// rest, so that the archive stands at the trailer. TarOpen starts such a walk again and
// TarClose ends it the way Close does.
//
// A damaged stream can still decode to tar headers that end the walk early without a
// word, so the end of every walk asks whether the whole stream matched its trailers (the
// stream compares each member with its own): when it did not, the archive path is
// reported with ShowError 0, unless that damage was reported already (failed input, a
// damaged gzip member header that the walk listed as bad data). The tar reader knows
// nothing of the gzip layer, so the check is made here.
//
// A walk also builds the archive's index (the stream's access points and the entry
// table), kept when the walk read every entry and the stream was intact. A later walk of
// the same, unchanged archive is then served from the entry table: nothing is decoded,
// and nothing is left to check.
#pragma once

#include <cstdint>
#include <span>

#include "gzip/archive_reader.h"
#include "gzip/decoded_stream.h"
#include "host/host.h"
#include "host/records.h"
#include "plugin/archive_index.h"
#include "plugin/listing.h"
#include "tar/tar_reader.h"

namespace gzfmt::plugin {

class CompressedTarListing final : public TarListing {
 public:
  // listing gives the archive path for the report.
  CompressedTarListing(const host::Host& host, gzip::ArchiveReader& archive,
                       gzip::DecodedStream& stream, tar::TarReader& reader, const Listing& listing,
                       ArchiveIndex& index)
      : host_(host),
        archive_(archive),
        stream_(stream),
        reader_(reader),
        listing_(listing),
        index_(index) {}
  CompressedTarListing(const CompressedTarListing&) = delete;
  CompressedTarListing& operator=(const CompressedTarListing&) = delete;

  // Releases the index of any other archive (or of this one, changed).
  void ArchiveOpened(const char* path) override;
  void BeginTarStream() override;
  // Also TarGetListItem.
  int32_t NextTarEntry(host::ListItemRef item, void* info) override;
  void EndTarStream() override;

  // As tar::TarReader::TarOpen; a walk that starts begins a new stretch of the CRC.
  int32_t TarOpen(const char* path, std::span<const uint8_t> block);
  // As tar::TarReader::TarClose, then the check of the walk's stream.
  int32_t TarClose(host::ArcInfoRef info);

 private:
  // A walk started on the archive at path: a check is due at its end, and the entries
  // come from the index when it is this archive's, or build one.
  void BeginCheckedWalk(const char* path);
  // Keeps the index that the walk built when it is complete.
  void FinishIndex();
  // Once per walk, after the drain: reports unless the whole stream came through intact
  // or its damage had its report.
  void CheckWholeStream();

  const host::Host& host_;
  gzip::ArchiveReader& archive_;
  gzip::DecodedStream& stream_;
  tar::TarReader& reader_;
  const Listing& listing_;
  ArchiveIndex& index_;

  // The walk's entries come from the entry table, at this cursor.
  bool serving_ = false;
  size_t cursor_ = 0;
  // The walk read its last entry and then the end of the tar.
  bool reached_end_ = false;

  // A walk began whose stream has not been checked yet.
  bool check_pending_ = false;
  // The tar reader's number of that walk. Another walk on the same stream since (a tar
  // extraction) leaves nothing of this one to check.
  uint64_t walk_number_ = 0;
  // An entry was asked for since the walk began. Until then nothing was decoded, and the
  // drain decodes nothing of a stream that was never read, so there is nothing to check.
  bool entries_requested_ = false;
  // The walk ended on the stream's damaged member header, with bad data for the host.
  bool walk_showed_damaged_header_ = false;
};

}  // namespace gzfmt::plugin
