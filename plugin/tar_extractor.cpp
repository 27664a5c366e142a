#include "plugin/tar_extractor.h"

#include <algorithm>
#include <cstring>

#include "plugin/item_output.h"
#include "plugin/item_time.h"
#include "plugin/list_result.h"
#include "plugin/trailer_check.h"
#include "tar/format.h"

namespace gzfmt::plugin {

void TarExtractor::ExtractTar(host::ExtractOptionsRef options) {
  TarExtract(options);
  // A pass the user stopped did not reach the end of the stream, so its CRC says
  // nothing about damage.
  if (host_.IsCancelled())
    return;
  // An indexed pass checked the stretches it decoded instead; the listing checked the
  // whole stream.
  const bool damaged = indexed_pass_ ? indexed_damage_ && !stream_.FailureReported()
                                     : StreamDamageUnreported(stream_, walk_showed_damaged_header_);
  if (damaged)
    host_.ShowError(host::ErrorCode::kCrcMismatch, options.Record());
}

int32_t TarExtractor::TarExtract(host::ExtractOptionsRef options) {
  if (!reader_.IsOpen())
    return 0;
  indexed_pass_ = index_.Matches(reader_, options.ArchivePath());
  indexed_damage_ = false;
  decoded_ahead_ = 0;
  stream_.RecordPointsInto(nullptr);
  // A pass always starts at the first entry, whatever a listing left behind.
  tar_reader_.BeginWalk();
  walk_showed_damaged_header_ = false;
  Pass pass{options,
            {},
            false,
            PendingDirectories(directory_list_limit_ != 0 ? directory_list_limit_
                                                          : PendingDirectories::kMaxBytes),
            false,
            platform::CreationMask()};
  // Link targets are looked up from where the pass writes, the current directory now.
  const LinkCopier::Root root = links_.RememberRoot();

  if (indexed_pass_) {
    // Worker threads decode the stretches ahead, each from its own handle on the archive;
    // they end with the walk, before this call returns.
    gzip::StretchPrefetch prefetch;
    if (prefetch.Start(options.ArchivePath(), index_.Points(), prefetch_))
      stream_.UsePrefetch(&prefetch);
    WalkIndex(pass);
    stream_.UsePrefetch(nullptr);
    prefetch.Stop();
    decoded_ahead_ = prefetch.DecodedBytes();
  } else
    WalkStream(pass);
  // The drain decoded the whole stream, so its position is the decoded size; the index
  // knows it without one.
  const uint64_t decoded_size = indexed_pass_ ? index_.DecodedSize() : stream_.Position();
  const uint64_t budget =
      link_copy_limit_ != 0 ? link_copy_limit_ : LinkCopier::CopyBudget(decoded_size);
  // Directories get their times and bits last, deepest first, once nothing more is
  // written into them; also after a cancel, as tar leaves them when it stops. They are
  // stamped first before the link copies too, so that a copy of one shows its time.
  pass.directories.OrderDeepestFirst();
  if (!pass.links.Empty()) {
    StampDirectories(pass.directories, StampStage::kBeforeLinks);
    links_.MaterialiseLinks(pass.links.Records(), root, budget);
  }
  pass.links.Release();
  StampDirectories(pass.directories, StampStage::kFinal);
  pass.directories.Release();
  return 0;
}

TarExtractor::EntryFacts TarExtractor::FactsOfReader() const {
  EntryFacts facts;
  facts.link_target = tar_reader_.LinkTarget();
  facts.name_fits = tar_reader_.NameFits();
  facts.link_target_fits = tar_reader_.LinkTargetFits();
  facts.type_flag = tar_reader_.TypeFlag();
  facts.mode = tar_reader_.Mode();
  facts.data_length = tar_reader_.DataLength();
  facts.sparse = tar_reader_.Sparse();
  return facts;
}

void TarExtractor::WalkStream(Pass& pass) {
  while (!host_.IsCancelled()) {
    uint8_t item_record[host::ListItemRef::kRecordSize] = {};
    const host::ListItemRef item(item_record);
    const int32_t result = CompressedTarListResult(tar_reader_.ReadTarEntry(item), stream_);
    // A stream whose input failed (or whose buffer could not grow) said so as it
    // happened, and a cut entry named itself: the walk that ends there adds nothing.
    if (!(result == host::kListReadError && stream_.FailureReported()))
      ReportFailedListing(host_, result, pass.options.Record());
    walk_showed_damaged_header_ = EndedOnDamagedHeader(result, stream_);
    if (result != host::kListItem)
      break;
    if (host_.IsItemSelected(pass.options.Record(), item_record)) {
      facts_ = FactsOfReader();
      ExtractEntry(pass, item);
    }
  }
  tar_reader_.EndWalk();
}

void TarExtractor::WalkIndex(Pass& pass) {
  // Until the first jump to a point, the stream decodes from its start: checked as well.
  stream_.CheckAgainst(index_.Points());
  const EntryTable& entries = index_.Entries();
  size_t cursor = entries.Begin();
  TableEntry entry;
  while (!host_.IsCancelled() && entries.Next(&cursor, &entry)) {
    uint8_t item_record[host::ListItemRef::kRecordSize] = {};
    const host::ListItemRef item(item_record);
    EntryTable::Describe(entry, tar_reader_, item);
    if (!host_.IsItemSelected(pass.options.Record(), item_record))
      continue;
    facts_ = EntryFacts{.link_target = entry.link_target,
                        .name_fits = entry.name_fits,
                        .link_target_fits = entry.link_target_fits,
                        .type_flag = entry.type_flag,
                        .mode = entry.mode,
                        .data_length = entry.data_length,
                        .sparse = nullptr,
                        .indexed = true,
                        .data_offset = entry.data_offset};
    if (entry.sparse) {
      if (!EntryTable::FillSparseMap(entry, &table_sparse_)) {
        host_.ShowError(host::ErrorCode::kOutOfMemory);
        continue;
      }
      facts_.sparse = &table_sparse_;
    }
    // The stretch under way is checked to its end before the stream jumps away from it,
    // so that no stretch of which bytes were served goes unchecked.
    if (entry.data_length > 0 && JumpPointFor(entry.data_offset) != nullptr &&
        !stream_.FinishStretch()) {
      indexed_damage_ = true;
      break;
    }
    ExtractEntry(pass, item);
    // Damaged data ends the pass, as it ends a walk of the headers there.
    if (indexed_damage_)
      break;
  }
  table_sparse_.Clear();
  // The same for the last stretch; a member decoded to its end was checked against its
  // trailer too.
  if (!host_.IsCancelled() && !indexed_damage_ && !stream_.FinishStretch())
    indexed_damage_ = true;
  if (!stream_.MembersMatched())
    indexed_damage_ = true;
  stream_.ReleaseStream();
  tar_reader_.EndWalk();
  // The pass went through the whole archive, though it decoded only parts of it.
  if (!host_.IsCancelled() && !indexed_damage_) {
    const uint64_t size = reader_.ArchiveSize();
    host_.ShowProgress(static_cast<uint32_t>(size / 1024), static_cast<uint32_t>(size / 1024));
    host_.ShowProgress64(size, size);
  }
}

const gzip::AccessPoint* TarExtractor::JumpPointFor(uint64_t target) const {
  const uint64_t at = stream_.Position();
  const gzip::AccessPoint* point = index_.Points().Before(target);
  // A point helps when it lies ahead of where the stream stands, or when the stream
  // stands behind the target already.
  return point != nullptr && (at > target || point->StreamOffset() > at) ? point : nullptr;
}

void TarExtractor::PositionStream(uint64_t target) {
  const uint64_t at = stream_.Position();
  const gzip::AccessPoint* point = JumpPointFor(target);
  const uint64_t floor = stream_.ProgressFloor();
  if (point != nullptr) {
    if (stream_.ResumeAt(*point, index_.Points())) {
      stream_.HoldProgressAt(floor);
      // Whether the pass needs more than this entry's data the host says only later.
      stream_.ExpectReadsUpTo(target + facts_.data_length);
      stream_.SkipStreamTo(target);
      return;
    }
    // The archive could not be moved there: decode from the start instead.
    tar_reader_.BeginWalk();
    stream_.CheckAgainst(index_.Points());
    stream_.HoldProgressAt(floor);
  } else if (at > target) {
    tar_reader_.BeginWalk();
    stream_.CheckAgainst(index_.Points());
    stream_.HoldProgressAt(floor);
  }
  // A failure here shows as the read of the entry's data failing.
  stream_.SkipStreamTo(target);
}

void TarExtractor::ExtractEntry(Pass& pass, host::ListItemRef item) {
  const bool testing = pass.options.Testing();
  const bool keep_paths = pass.options.KeepPaths();
  const char* chosen_name = keep_paths ? item.Name() : host_.PointToFileName(item.Name());
  // A 'C' answer ends the pass when the host next says it was cancelled. A file the user
  // stopped is partial and removed, and so is one whose data the stream did not hold
  // whole: with its stored time it would look complete.
  ItemOutput output(host_, guard_,
                    {.cancel_answer_cancels_operation = true, .remove_after_failed_input = true});
  // A refused entry's data is passed over by the next header read; two names that differ
  // only past a cut would become one file.
  if (!output.ChooseName(chosen_name, item.Name(), testing, facts_.name_fits))
    return;

  const bool is_link = facts_.link_target[0] != '\0';
  const tar::SparseMap* sparse = facts_.sparse;
  if (sparse != nullptr && IsSparseBomb(item.UnpackedSize(), facts_.data_length)) {
    // Its holes would cost the disk (or, testing, the host) far more than the archive
    // holds. The listing still shows it; its data is passed over by the next header read.
    host_.ShowError(host::ErrorCode::kCannotCreate, output.Name());
    return;
  }
  if (testing) {
    // Directories and links have no data of their own; everything else is decoded and
    // checked like a file.
    if (!item.IsDirectory() && !is_link)
      CopyData(nullptr, item.UnpackedSize(), output.Name());
    return;
  }

  // A directory is not asked about, and makes its own path only when the stored paths
  // are kept.
  const uint32_t dos_time = ItemDosDateTime(item.Time());
  if (!output.PrepareWay(item.UnpackedSizeLow(), dos_time, /*ask_overwrite=*/!item.IsDirectory(),
                         /*makes_directory=*/item.IsDirectory() && keep_paths)) {
    return;
  }
  const char* output_name = output.Name();

  if (item.IsDirectory()) {
    // Without stored paths there is no directory to make. One that exists already (or
    // anything else at its path) is no error.
    if (keep_paths && (OutputGuard::LeadsThroughLink(output_name) ||
                       (!platform::MakeDirectory(output_name) &&
                        platform::KindOfPath(output_name) == platform::PathKind::kNothing))) {
      host_.ShowError(host::ErrorCode::kCannotCreate, output_name);
    } else if (keep_paths) {
      KeepDirectory(pass, output_name, dos_time);
    }
    return;
  }
  const uint8_t type_flag = facts_.type_flag;
  if (is_link && (type_flag == tar::kTypeHardLink || type_flag == tar::kTypeSymbolicLink)) {
    KeepLink(pass, output_name);
    return;
  }
  if (!output.Open())
    return;
  const bool held_whole = CopyData(&output.File(), item.UnpackedSize(), output_name);
  // As tar gives them to a user who is not root: the entry's bits less the umask, never
  // set-user-ID, set-group-ID or sticky (SetPermissions keeps only the rwx bits).
  output.File().SetPermissions(facts_.mode & ~pass.creation_mask);
  output.Finish(dos_time, /*input_failed=*/!held_whole);
}

void TarExtractor::KeepLink(Pass& pass, const char* output_name) {
  if (pass.links.Append(facts_.link_target, output_name, facts_.link_target_fits))
    return;
  // The links kept so far are still copied; this one, and any later one that does not
  // fit either, is dropped, with one report for the pass.
  if (!pass.link_list_full)
    host_.ShowError(host::ErrorCode::kOutOfMemory);
  pass.link_list_full = true;
}

void TarExtractor::KeepDirectory(Pass& pass, const char* output_name, uint32_t dos_time) {
  // Once the list is full, no later directory is kept either: one report for the pass,
  // and those kept are still stamped.
  if (pass.directory_list_full)
    return;
  const platform::PermissionBits bits =
      facts_.mode & platform::kPermissionBits & ~pass.creation_mask;
  if (pass.directories.Append(output_name, dos_time, bits))
    return;
  host_.ShowError(host::ErrorCode::kOutOfMemory);
  pass.directory_list_full = true;
}

bool TarExtractor::IsSparseBomb(uint64_t real_size, uint64_t stored) {
  const uint64_t limit = std::max(kSparseSizeFloor, stored > UINT64_MAX / kSparseExpansionLimit
                                                        ? UINT64_MAX
                                                        : stored * kSparseExpansionLimit);
  return real_size > limit;
}

bool TarExtractor::CopyData(platform::OutputFile* output, uint64_t real_size, const char* name) {
  if (facts_.indexed && facts_.data_length > 0)
    PositionStream(facts_.data_offset);
  const tar::SparseMap* sparse = facts_.sparse;
  if (sparse == nullptr)
    return CopyEntryData(output, facts_.data_length, name);
  // The stored segments go where the map puts them; between them the file has holes.
  // An output skips them (the system keeps them unallocated where it can); a test hands
  // the host the zeros they read as, so that it sees the file's real contents.
  if (output != nullptr)
    output->MarkSparse();
  uint64_t at = 0;
  for (const tar::SparseSegment& segment : sparse->Segments()) {
    if (!SkipHole(output, at, segment.offset))
      return true;
    if (!CopyEntryData(output, segment.length, name))
      return false;
    at = segment.offset + segment.length;
    if (host_.IsCancelled())
      return true;
  }
  if (output == nullptr) {
    SkipHole(nullptr, at, real_size);
  } else if (!output->SetSize(real_size)) {
    host_.ShowError(host::ErrorCode::kWriteError);
  }
  return true;
}

bool TarExtractor::SkipHole(platform::OutputFile* output, uint64_t from, uint64_t to) {
  if (to == from)
    return true;
  if (output != nullptr) {
    if (output->SkipTo(to))
      return true;
    host_.ShowError(host::ErrorCode::kWriteError);
    return false;
  }
  std::memset(piece_, 0, sizeof(piece_));
  for (uint64_t left = to - from; left > 0;) {
    if (host_.IsCancelled())
      return false;
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(left, kCopyPieceSize));
    host_.ReceiveData(piece_, static_cast<int32_t>(count));
    left -= count;
  }
  return true;
}

bool TarExtractor::CopyEntryData(platform::OutputFile* output, uint64_t count, const char* name) {
  while (count > 0 && !host_.IsCancelled()) {
    const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(count, kCopyPieceSize));
    bool error = false;
    const uint32_t got = stream_.ReadStream(piece_, wanted, &error);
    // A stream that ends inside an entry's data is cut short as much as one that fails:
    // the entry is incomplete either way.
    if (error || got == 0) {
      host_.ShowError(host::ErrorCode::kReadError, name);
      // A stream that failed (not one that ended, as a cut tar's does) is damaged.
      indexed_damage_ = facts_.indexed && error;
      return false;
    }
    // A short write is the output's fault, not the stream's: the write error is its
    // report, and the file is left as far as it was written.
    if (output != nullptr && output->Write(piece_, got) < got) {
      host_.ShowError(host::ErrorCode::kWriteError);
      return true;
    }
    count -= got;
    host_.ReceiveData(piece_, static_cast<int32_t>(got));
  }
  return true;
}

}  // namespace gzfmt::plugin
