// LinkCopier: turns the hard and symbolic links of a tar pass into copies of their
// targets, once the whole archive has been read. A file target is copied with its
// last-write time; a directory target is copied as a whole tree. Links are handled in
// archive order, so a link to an earlier link copies that copy.
//
// The archive is outside input, and so are link targets: a target is looked up only
// inside the destination (the current directory when the pass started), never through a
// symbolic link that stands there, and never by way of a drive, UNC prefix or ".." that
// leaves it. Such a target is reported as missing and nothing is written for the link, and
// so is one that was longer than a name may be and reached the list cut.
//
// Copies cost disk, and links can multiply it: directory links that each copy the level
// before them twice double the tree with every level. So a pass copies at most a budget
// of bytes in all (CopyBudget); a link whose copy would pass it fails as a missing target
// does and leaves nothing. A directory target is measured before it is copied, and the
// walk is paid for too: a link that does not fit is charged for the entries its
// measuring met, so that many links to a tree too large walk it only as far as the
// budget reaches, not once each. The copy itself is charged as it goes, every entry and
// every byte, so that a tree that grows after it was measured still stops at the budget
// (a link stopped so is reported missing; what its copy made before stays).
#pragma once

#include <cstdint>
#include <span>

#include "host/host.h"
#include "host/records.h"
#include "platform/platform.h"
#include "plugin/output_guard.h"

namespace gzfmt::plugin {

class LinkCopier {
 public:
  // File copies go in pieces of this size.
  static constexpr size_t kCopyPieceSize = 8192;
  // What the budget of a pass is at least, and what it allows per decoded byte of the
  // archive when that is more.
  static constexpr uint64_t kMinimumBudget = uint64_t{1} << 30;
  static constexpr uint64_t kBudgetPerDecodedByte = 4;
  // What each file or directory a copy makes costs besides its data, so that a tree of
  // empty directories or files is bounded too.
  static constexpr uint64_t kEntryCost = 512;

  // The budget of a pass whose tar stream decoded to `decoded` bytes: the larger of
  // kMinimumBudget and kBudgetPerDecodedByte times that.
  static uint64_t CopyBudget(uint64_t decoded);

  // The destination of a pass: the current directory when it started.
  struct Root {
    char path[host::kPathCapacity] = {};
    bool known = false;  // false when the current directory did not fit
  };

  LinkCopier(const host::Host& host, const OutputGuard& guard) : host_(host), guard_(guard) {}
  LinkCopier(const LinkCopier&) = delete;
  LinkCopier& operator=(const LinkCopier&) = delete;

  static Root RememberRoot();

  // Copies each link of the pending-link records, in order, while the host does not
  // cancel (asked before each link and before each piece of a file copy), writing at most
  // budget bytes (data and entry costs) in all.
  void MaterialiseLinks(std::span<const char> records, const Root& root, uint64_t budget);

  // The entries below directory targets that the last pass walked, measuring and copying
  // them: what the work of its directory copies grows with.
  uint64_t EntriesWalked() const { return entries_walked_; }

 private:
  // Where a target was found: in the link's own directory or in the destination.
  struct Lookup {
    const char* base = "";  // directory the target text is taken from; "" the root
    const char* text = "";  // the target as it is taken from the base
    bool found = false;     // something exists there, reached through no link
    bool is_directory = false;
    char resolved[host::kPathCapacity] = {};  // the target relative to the root
  };

  // What a directory copy charges to the pass, and what it must leave alone: the archive.
  class TreeCopyAccount final : public platform::TreeCopyObserver {
   public:
    explicit TreeCopyAccount(LinkCopier& copier);
    bool TakeEntry() noexcept override;
    bool TakeBytes(uint64_t count) noexcept override;
    bool MayReplace(const platform::FileIdentity& identity, const char* path) noexcept override;

   private:
    LinkCopier& copier_;
    platform::FileIdentity archive_;
    bool archive_known_ = false;
  };

  void MaterialiseLink(const char* target, const char* link_path, const Root& root);
  Lookup FindTarget(const char* target, const char* link_directory, const Root& root) const;
  void CopyDirectory(const char* target, const char* link_path, const Lookup& lookup,
                     const Root& root);
  void CopyFile(const char* target, const char* link_path, const Lookup& lookup, const Root& root);
  void ReportMissing(const char* target, const char* link_path) const;

  const host::Host& host_;
  const OutputGuard& guard_;
  char piece_[kCopyPieceSize] = {};
  uint64_t budget_left_ = 0;                    // what the pass may still copy
  uint64_t entries_walked_ = 0;                 // below directory targets, this pass
  platform::PermissionBits creation_mask_ = 0;  // the umask, read once per pass
};

}  // namespace gzfmt::plugin
