// TarExtractor: extracts or tests every entry of a compressed tar in one pass over its
// decoded stream. It is the tar branch of Extract and the exported TarExtract: it walks
// the entries, asks the host about each, writes files and directories, keeps the link
// entries for the end (their targets may come later), drains the stream, has the links
// copied, and the tar branch then asks whether the whole stream matched its gzip trailers.
//
// After a listing of the same, unchanged archive (a ready ArchiveIndex), the pass takes
// its entries from the listing's entry table instead, asks the host the same questions
// in the same order, and decodes only the data of the entries it extracts, each from the
// access point in front of it; the stretches decoded whole are checked against the CRCs
// the listing recorded, which stand in for the check of the whole stream.
#pragma once

#include <cstdint>

#include "gzip/archive_reader.h"
#include "gzip/decoded_stream.h"
#include "gzip/prefetch_settings.h"
#include "host/host.h"
#include "host/records.h"
#include "platform/platform.h"
#include "plugin/archive_index.h"
#include "plugin/entry_table.h"
#include "plugin/link_copier.h"
#include "plugin/output_guard.h"
#include "plugin/pending_directories.h"
#include "plugin/pending_links.h"
#include "tar/tar_reader.h"

namespace gzfmt::plugin {

class TarExtractor {
 public:
  // A sparse entry whose real size is more than the larger of 1 GiB and 64 times its
  // stored data is refused, extracting or testing: its holes would cost the disk (or the
  // host) far more than the archive holds.
  static constexpr uint64_t kSparseSizeFloor = uint64_t{1} << 30;
  static constexpr uint64_t kSparseExpansionLimit = 64;
  static bool IsSparseBomb(uint64_t real_size, uint64_t stored);

  // Entry data goes to its output in pieces of this size.
  static constexpr uint32_t kCopyPieceSize = 8192;

  TarExtractor(const host::Host& host, gzip::ArchiveReader& reader, gzip::DecodedStream& stream,
               tar::TarReader& tar_reader, const OutputGuard& guard, LinkCopier& links,
               const ArchiveIndex& index, const gzip::PrefetchSettings& prefetch)
      : host_(host),
        reader_(reader),
        stream_(stream),
        tar_reader_(tar_reader),
        guard_(guard),
        links_(links),
        index_(index),
        prefetch_(prefetch) {}
  TarExtractor(const TarExtractor&) = delete;
  TarExtractor& operator=(const TarExtractor&) = delete;

  // The tar branch of Extract, with the archive open at its start: the pass, then the
  // check that every gzip member matched its trailer (ShowError 0 with the request
  // otherwise, unless the damage had its report already). A pass the user cancelled is
  // not checked.
  void ExtractTar(host::ExtractOptionsRef options);

  // One pass over the open archive, from its first entry. Returns 0, which callers do not
  // use; without an open archive nothing happens.
  int32_t TarExtract(host::ExtractOptionsRef options);

  // Sets the most the link copies of a pass may write, instead of LinkCopier::CopyBudget
  // of the decoded size (0 goes back to that): tests reach the budget with small trees.
  void LimitLinkCopies(uint64_t bytes) { link_copy_limit_ = bytes; }
  // Sets the most the directories kept for the end of a pass may take, instead of
  // PendingDirectories::kMaxBytes (0 goes back to that): tests fill the list with few.
  void LimitPendingDirectories(size_t bytes) { directory_list_limit_ = bytes; }
  // The bytes that the last indexed pass decoded ahead on its workers (and on the host's
  // thread while it waited for them), used or not: tests see what decoding ahead cost.
  uint64_t DecodedAheadBytes() const { return decoded_ahead_; }

 private:
  // What the pass knows while it walks; one per TarExtract.
  struct Pass {
    host::ExtractOptionsRef options;
    PendingLinks links;
    bool link_list_full = false;  // ShowError 5 was given for a link that did not fit
    // The directories made from entries, stamped with their times and bits at the end.
    PendingDirectories directories;
    bool directory_list_full = false;  // ShowError 5 was given; no later one is kept
    // The umask, taken from every entry's permission bits (Linux).
    platform::PermissionBits creation_mask = 0;
  };

  // What the extraction of an entry reads beside its list item: from the tar reader, or
  // from the entry table.
  struct EntryFacts {
    const char* link_target = "";
    bool name_fits = true;
    bool link_target_fits = true;
    uint8_t type_flag = 0;
    uint32_t mode = 0;
    uint64_t data_length = 0;
    const tar::SparseMap* sparse = nullptr;
    // With an index: where the entry's data starts in the decoded stream.
    bool indexed = false;
    uint64_t data_offset = 0;
  };
  EntryFacts FactsOfReader() const;

  // The entries as the tar headers give them, decoding the whole stream.
  void WalkStream(Pass& pass);
  // The entries as the entry table gives them, decoding only what the extracted ones
  // need.
  void WalkIndex(Pass& pass);
  // Brings the stream to target, from the access point in front of it when that saves
  // decoding; failing that, by decoding from where the stream stands (or from its start).
  // The access point to resume at on the way to target (a decoded offset), or null when
  // decoding on from where the stream stands is the way.
  const gzip::AccessPoint* JumpPointFor(uint64_t target) const;
  void PositionStream(uint64_t target);

  void ExtractEntry(Pass& pass, host::ListItemRef item);
  void KeepLink(Pass& pass, const char* output_name);
  void KeepDirectory(Pass& pass, const char* output_name, uint32_t dos_time);
  // Copies count bytes of entry data from the stream to output, or only reads them when
  // output is null (testing); stops early on a cancel, a read error or a short write.
  // False when the stream failed or ended before the count, after ShowError 6 with name
  // (the entry's output name): the entry is incomplete.
  bool CopyEntryData(platform::OutputFile* output, uint64_t count, const char* name);
  // Copies the entry's data as CopyEntryData does, and for a sparse entry to where its map
  // puts each part, in a file of real_size bytes with holes between the parts (zeros to
  // the host when testing). False as for CopyEntryData.
  bool CopyData(platform::OutputFile* output, uint64_t real_size, const char* name);
  // Passes over the hole from..to of a sparse file: the output skips it, or the host
  // is handed its zeros. False after a failed skip (reported) or a cancel.
  bool SkipHole(platform::OutputFile* output, uint64_t from, uint64_t to);

  const host::Host& host_;
  gzip::ArchiveReader& reader_;
  gzip::DecodedStream& stream_;
  tar::TarReader& tar_reader_;
  const OutputGuard& guard_;
  LinkCopier& links_;
  const ArchiveIndex& index_;
  const gzip::PrefetchSettings& prefetch_;  // the workers of an indexed pass

  EntryFacts facts_;             // of the entry being extracted
  tar::SparseMap table_sparse_;  // an indexed entry's sparse map
  bool indexed_pass_ = false;    // the last pass served its entries from the index
  bool indexed_damage_ = false;  // its data was damaged (a stretch or a block)
  uint64_t decoded_ahead_ = 0;   // by its workers, used or not

  uint8_t piece_[kCopyPieceSize] = {};
  uint64_t link_copy_limit_ = 0;     // 0: the budget follows the decoded size
  size_t directory_list_limit_ = 0;  // 0: PendingDirectories::kMaxBytes
  // The last pass ended on the stream's damaged member header, reported as bad data.
  bool walk_showed_damaged_header_ = false;
};

}  // namespace gzfmt::plugin
