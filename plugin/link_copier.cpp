#include "plugin/link_copier.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "plugin/output_names.h"
#include "plugin/pending_links.h"

namespace gzfmt::plugin {
namespace {

// Makes dir the current directory while it lives and the root again when it ends, so
// that the process never stays switched. "" is the root itself: nothing is switched.
class DirectorySwitch {
 public:
  DirectorySwitch(const char* dir, const char* root) : root_(root) {
    switched_ = dir[0] != '\0' && platform::SetCurrentDir(dir);
    usable_ = dir[0] == '\0' || switched_;
  }
  ~DirectorySwitch() {
    if (switched_)
      platform::SetCurrentDir(root_);
  }
  DirectorySwitch(const DirectorySwitch&) = delete;
  DirectorySwitch& operator=(const DirectorySwitch&) = delete;

  // Whether the current directory is dir now.
  bool Usable() const { return usable_; }

 private:
  const char* root_;
  bool switched_ = false;
  bool usable_ = false;
};

// Whether the path (relative to the root, '/' separators, as ResolveLinkTarget gives it)
// is ancestor or the same as other.
bool IsSameOrAncestor(const char* path, const char* other) {
  const size_t length = std::strlen(path);
  if (length == 0)
    return true;
  return std::strncmp(path, other, length) == 0 && (other[length] == '\0' || other[length] == '/');
}

}  // namespace

LinkCopier::Root LinkCopier::RememberRoot() {
  Root root;
  root.known = platform::GetCurrentDir(root.path, sizeof(root.path));
  return root;
}

uint64_t LinkCopier::CopyBudget(uint64_t decoded) {
  const uint64_t scaled =
      decoded > UINT64_MAX / kBudgetPerDecodedByte ? UINT64_MAX : decoded * kBudgetPerDecodedByte;
  return scaled > kMinimumBudget ? scaled : kMinimumBudget;
}

void LinkCopier::MaterialiseLinks(std::span<const char> records, const Root& root,
                                  uint64_t budget) {
  budget_left_ = budget;
  entries_walked_ = 0;
  creation_mask_ = platform::CreationMask();
  PendingLinkReader links(records);
  PendingLink link;
  while (links.Next(&link)) {
    if (host_.IsCancelled())
      return;
    // A target cut to the room a name has is not the one the archive names, and its start
    // may well name another file: it is missing, whatever the cut text would find.
    if (link.target_whole)
      MaterialiseLink(link.target, link.link_path, root);
    else
      ReportMissing(link.target, link.link_path);
  }
}

void LinkCopier::MaterialiseLink(const char* target, const char* link_path, const Root& root) {
  // Without the root no switch could be undone, so nothing is looked up.
  if (!root.known) {
    ReportMissing(target, link_path);
    return;
  }
  // The link's directory ends with its separator; "" when the link has none.
  char link_directory[host::kPathCapacity] = {};
  const auto directory_length = static_cast<size_t>(host_.PointToFileName(link_path) - link_path);
  std::memcpy(link_directory, link_path, directory_length);

  const Lookup lookup = FindTarget(target, link_directory, root);
  if (!lookup.found) {
    ReportMissing(target, link_path);
  } else if (lookup.is_directory) {
    CopyDirectory(target, link_path, lookup, root);
  } else {
    CopyFile(target, link_path, lookup, root);
  }
}

LinkCopier::Lookup LinkCopier::FindTarget(const char* target, const char* link_directory,
                                          const Root& root) const {
  Lookup lookup;
  // First beside the link, as a relative target means; a target from the root does not
  // look there.
  if (link_directory[0] != '\0' && !IsPathSeparator(target[0]) &&
      ResolveLinkTarget(link_directory, target, lookup.resolved, sizeof(lookup.resolved)) &&
      !platform::PassesThroughLink(link_directory)) {
    const DirectorySwitch beside(link_directory, root.path);
    const platform::PathKind kind = beside.Usable() && !platform::PassesThroughLink(target)
                                        ? platform::KindOfPath(target)
                                        : platform::PathKind::kNothing;
    if (kind != platform::PathKind::kNothing) {
      lookup.base = link_directory;
      lookup.text = target;
      lookup.found = true;
      lookup.is_directory = kind == platform::PathKind::kDirectory;
      return lookup;
    }
  }
  // Then from the root, where a target with leading separators is taken from.
  if (!ResolveLinkTarget("", target, lookup.resolved, sizeof(lookup.resolved)))
    return lookup;
  while (IsPathSeparator(*target))
    ++target;
  lookup.base = "";
  lookup.text = target;
  const platform::PathKind kind = platform::PassesThroughLink(target)
                                      ? platform::PathKind::kNothing
                                      : platform::KindOfPath(target);
  lookup.found = kind != platform::PathKind::kNothing;
  lookup.is_directory = kind == platform::PathKind::kDirectory;
  return lookup;
}

void LinkCopier::CopyDirectory(const char* target, const char* link_path, const Lookup& lookup,
                               const Root& root) {
  // A tree copied into itself would never end: a link to its own directory or one above
  // it is left alone. The tree copy finds the same by what the file system says, for
  // spellings that differ; that case is left alone alike.
  char resolved_link[host::kPathCapacity] = {};
  if (!ResolveLinkTarget("", link_path, resolved_link, sizeof(resolved_link)) ||
      IsSameOrAncestor(lookup.resolved, resolved_link)) {
    return;
  }
  // The source as a full path: the copy must not depend on where the system resolves it.
  // The link path is relative to the root, which is the current directory again here.
  char full_path[host::kPathCapacity] = {};
  size_t full_length = 0;
  {
    const DirectorySwitch to_base(lookup.base, root.path);
    if (to_base.Usable())
      full_length = platform::FullPathName(lookup.text, full_path, sizeof(full_path));
  }
  if (full_length == 0 || full_length >= host::kPathCapacity - 1) {
    ReportMissing(target, link_path);
    return;
  }
  if (guard_.NamesTheArchive(link_path) || OutputGuard::LeadsThroughLink(link_path)) {
    host_.ShowError(host::ErrorCode::kCannotCreate, link_path);
    return;
  }
  // The tree is measured before anything is copied: one that does not fit what is left of
  // the budget fails as a missing target would, and pays for the entries it was walked.
  platform::TreeSize size;
  const bool measured = platform::MeasureTree(full_path, kEntryCost, budget_left_, &size);
  entries_walked_ += size.entries;
  const uint64_t cost = size.Cost(kEntryCost);
  if (!measured || cost > budget_left_ || kEntryCost > budget_left_ - cost) {
    const uint64_t walk_cost = platform::TreeSize{.entries = size.entries}.Cost(kEntryCost);
    budget_left_ -= std::min(walk_cost, budget_left_);
    ReportMissing(target, link_path);
    return;
  }
  budget_left_ -= kEntryCost;
  TreeCopyAccount account(*this);
  switch (platform::CopyDirectoryTree(full_path, link_path, account)) {
    case platform::TreeCopyResult::kCopied:
    case platform::TreeCopyResult::kIntoItself:
      return;
    case platform::TreeCopyResult::kOverBudget:
      ReportMissing(target, link_path);
      return;
    case platform::TreeCopyResult::kIncomplete:
      host_.ShowError(host::ErrorCode::kWriteError);
      return;
  }
}

void LinkCopier::CopyFile(const char* target, const char* link_path, const Lookup& lookup,
                          const Root& root) {
  // The target is found and opened before anything is written, so that a target that
  // cannot be had leaves whatever is at the link path as it was.
  platform::InputFile source;
  platform::FileTime target_time = 0;
  bool timed = false;
  platform::FileIdentity source_identity;
  bool identified = false;
  {
    const DirectorySwitch to_base(lookup.base, root.path);
    if (to_base.Usable()) {
      timed = platform::FindLastWriteTime(lookup.text, &target_time);
      if (source.Open(lookup.text) && source.IsCharacterDevice())
        source.Close();
      identified = platform::IdentifyPath(lookup.text, &source_identity);
    }
  }
  if (!source.IsOpen()) {
    ReportMissing(target, link_path);
    return;
  }
  // A hard link from a name to itself: the file is there already.
  platform::FileIdentity existing;
  if (identified && platform::IdentifyPath(link_path, &existing) && existing == source_identity)
    return;

  if (budget_left_ < kEntryCost) {
    ReportMissing(target, link_path);
    return;
  }
  platform::OutputFile copy;
  if (!guard_.Open(link_path, copy)) {
    host_.ShowError(host::ErrorCode::kCannotCreate, link_path);
    return;
  }
  budget_left_ -= kEntryCost;
  bool failed = false;
  bool over_budget = false;
  for (;;) {
    if (host_.IsCancelled()) {
      failed = true;
      break;
    }
    const size_t got = source.Read(piece_, sizeof(piece_));
    if (got == 0)
      break;
    // A copy that would pass the budget is stopped and goes, as if its target were missing.
    if (got > budget_left_) {
      failed = true;
      over_budget = true;
      break;
    }
    budget_left_ -= got;
    if (copy.Write(piece_, got) < got) {
      host_.ShowError(host::ErrorCode::kWriteError);
      failed = true;
      break;
    }
  }
  // The copy gets the target's permission bits less the umask, as a copy that does not
  // preserve modes makes it (Linux; Windows has no such bits).
  platform::PermissionBits target_bits = 0;
  if (source.Permissions(&target_bits))
    copy.SetPermissions(target_bits & ~creation_mask_);
  source.Close();
  copy.Flush();
  if (timed)
    copy.SetLastWriteTime(target_time);
  if (!copy.Close() && !failed) {
    host_.ShowError(host::ErrorCode::kWriteError, link_path);
    failed = true;
  }
  if (failed)
    platform::RemoveFile(link_path);
  if (over_budget)
    ReportMissing(target, link_path);
}

LinkCopier::TreeCopyAccount::TreeCopyAccount(LinkCopier& copier) : copier_(copier) {
  archive_known_ = copier.guard_.ArchiveIdentity(&archive_);
}

bool LinkCopier::TreeCopyAccount::TakeEntry() noexcept {
  ++copier_.entries_walked_;
  if (copier_.budget_left_ < kEntryCost)
    return false;
  copier_.budget_left_ -= kEntryCost;
  return true;
}

bool LinkCopier::TreeCopyAccount::TakeBytes(uint64_t count) noexcept {
  if (count > copier_.budget_left_)
    return false;
  copier_.budget_left_ -= count;
  return true;
}

bool LinkCopier::TreeCopyAccount::MayReplace(const platform::FileIdentity& identity,
                                             const char* path) noexcept {
  // The copy goes on without this file, as every other output that would be the archive.
  if (archive_known_ && identity == archive_) {
    copier_.host_.ShowError(host::ErrorCode::kCannotCreate, path);
    return false;
  }
  return true;
}

void LinkCopier::ReportMissing(const char* target, const char* link_path) const {
  char message[3 * host::kPathCapacity + 16];
  std::snprintf(message, sizeof(message), "%s (%s --> %s)", target, link_path, target);
  host_.ShowError(host::ErrorCode::kMessage, message);
  host_.ShowError(host::ErrorCode::kAfterMessage);
}

}  // namespace gzfmt::plugin
