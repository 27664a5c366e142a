// DecodedStream: where decoded bytes go. The decoder hands over its 32 KiB window; the
// stream cuts it into 2 KiB chunks, and every chunk updates the running CRC-32 through
// the host, goes to the output file (a plain gzip file) or to the in-memory stream
// buffer (a compressed tar), and reports progress measured on the compressed input.
//
// For a compressed tar the stream is also the byte source of the tar layer: ReadStream,
// SkipStreamTo and DrainStream take bytes out of the buffer and run the decoder one
// DEFLATE block at a time, only when the buffer holds too little. Positions count the
// bytes consumed since the last ResetStream.
//
// A gzip file may be several members one after the other (`cat a.gz b.gz`, writers that
// compress in pieces); their decoded bytes are one stream, as gzip reads them. The stream
// checks every member against its own trailer: the CRC-32, which starts afresh with each
// member, and ISIZE, the member's decoded size modulo 2^32. A compressed tar's stream goes
// on into the next member by itself when a header with the gzip magic follows a trailer,
// so an entry may straddle two members; its positions and its budgets run on across them.
// It keeps whether every member so far matched its trailer, which is all the end of a
// walk needs to know.
//
// Damage does not take back what came before it: the bytes decoded before a failure
// (damaged block, archive cut short, a block too large for the buffer) are served as
// usual, and only a read that needs more than that reports the error. So the entries
// in front of the damage stay readable.
#pragma once

#include <cstdint>

#include "deflate/inflater.h"
#include "deflate/window_sink.h"
#include "gzip/archive_reader.h"
#include "gzip/format.h"
#include "gzip/gzip_header.h"
#include "gzip/stream_index.h"
#include "gzip/stretch_prefetch.h"
#include "host/host.h"
#include "platform/heap_block.h"
#include "platform/platform.h"

namespace gzfmt::gzip {

class DecodedStream final : public deflate::WindowSink {
 public:
  static constexpr uint32_t kChunkSize = 2048;
  // Consumed bytes are moved out of the buffer only once more than this many gathered,
  // so that a read does not move the buffer each time.
  static constexpr uint32_t kCompactionPoint = 131072;
  // The most the buffer may hold. One DEFLATE block can decode to any size, and its whole
  // output lands in the buffer before the tar layer consumes it; the largest blocks that
  // real encoders write decode to a few MiB, so a block beyond this is treated as damage
  // rather than allowed to take all memory.
  static constexpr uint32_t kMaxHeld = 64u << 20;
  // Skipping and draining read through one scratch area of this size.
  static constexpr uint32_t kScratchSize = 8192;

  // The stream runs the inflater and is the window sink of each of its calls.
  DecodedStream(const host::Host& host, ArchiveReader& reader, deflate::Inflater& inflater,
                GzipHeader& header)
      : host_(host), reader_(reader), inflater_(inflater), header_(header) {}
  DecodedStream(const DecodedStream&) = delete;
  DecodedStream& operator=(const DecodedStream&) = delete;

  // --- Delivery ---------------------------------------------------------------------
  // Takes the first count bytes of the decoder's window into the chunk, delivering each
  // chunk that fills; fewer than 2048 bytes stay waiting in the chunk. (A whole chunk that
  // lies in the window while the chunk is empty is delivered from the window itself.)
  // False once the stream buffer could not grow, so that the decoder stops there.
  bool PutWindowBytes(const uint8_t* window, uint32_t count) override;
  // Delivers the chunk, whatever its fill; an empty chunk calls nothing.
  void FlushChunk();

  // Begins the decoded data of a plain gzip file: chunks go to the output file from now
  // on, and nothing of an earlier stream (buffer, chunk, ended or failed state, member
  // checks) is left. The first member's CRC-32 and size start here.
  void BeginPlainStream();

  // The running CRC-32 of the member being decoded: kCrcStart at each member's start
  // (ResetStream, BeginPlainStream, BeginNextMember); the member is intact when the
  // complement of its stored CRC-32 equals it. Tests that feed windows by hand set it.
  static constexpr uint32_t kCrcStart = gzip::kCrcStart;
  uint32_t RunningCrc() const { return crc_; }
  void SetRunningCrc(uint32_t crc) { crc_ = crc; }

  // --- Members ----------------------------------------------------------------------
  // What the end of a member found.
  struct MemberEnd {
    bool matched = false;  // the whole trailer was read, and CRC-32 and ISIZE match
    bool another = false;  // a fixed header with the gzip magic follows the trailer
  };
  // Call with the member's last block decoded, the decoder finished (the archive at the
  // trailer) and the chunk flushed: reads the trailer and compares it with the member's
  // decoded bytes, then reads the fixed header that may follow it. decoded_whole false (a
  // block failed, the input failed) makes the member a mismatch whatever the trailer
  // holds: four bytes where decoding stopped may match by chance.
  MemberEnd EndMember(bool decoded_whole);
  // After EndMember found another member: reads the rest of its header and starts it,
  // with CRC-32 and size from scratch and the decoder's state reset. False when the
  // header is damaged (cut short in its extra field, or its header CRC differs): the
  // member is not decoded.
  bool BeginNextMember();
  // Whether every member that ended so far matched its trailer.
  bool MembersMatched() const { return members_matched_; }
  // Whether a member header of this stream was damaged: the first one, read by
  // ResetStream (not read whole, or its header CRC differs), or a later one. The stream
  // ends in front of the damaged member, and reads that need more raise the error.
  bool HeaderDamaged() const { return header_damaged_; }

  // Plain mode: the open output that chunks are written to, or null (testing).
  void SetOutput(platform::OutputFile* output) { output_ = output; }

  // Set when the decoder reported the last block of the stream's last member (or stopped
  // early, or a member header was damaged); no decoding while set.
  bool Ended() const { return ended_; }
  // Whether the whole stream came through intact: decoded to the end of its last member
  // with no block failing, no input missing and nothing dropped, and every member
  // matching its trailer. A failed block can leave the archive anywhere, where eight
  // bytes may match by chance, so only a whole decoding lets the trailers speak.
  bool Intact() const;
  // Whether the stream failed in a way that was reported as it happened: the input failed
  // (the decoder's ShowError 13) or the buffer could not grow (ShowError 5). A report
  // that the stream does not match its trailers would only say the same again.
  bool FailureReported() const;

  // --- The tar layer's byte source ---------------------------------------------------
  // Begins a new compressed-tar stream at position 0, with chunks going to the buffer: empties the
  // buffer and the chunk, clears the ended and input-failed flags and the member checks, reads the
  // member header and resets the decoder's bits. A stream always starts at the first member: when
  // the header was read already, the archive is rewound and it is read again. A header that is
  // damaged is not reported here: the stream then holds nothing, and its first read raises the
  // error (HeaderDamaged tells why).
  void ResetStream();
  // Copies up to len decoded bytes to dst, decoding blocks while the buffer holds fewer,
  // and going on into the next member at the end of one.
  // Fewer than len only when the stream has ended or decoding failed in this call.
  // error, when given, is cleared first and raised only when the call delivers fewer
  // than len because decoding failed: a block failed to decode in this call, the archive
  // input has failed, the buffer could not take a block's output, or a member header was
  // damaged. A call that gets all
  // len bytes succeeds, whatever failed before. What can be delivered after a failure:
  // after failed input, the bytes decoded before the step whose input ran out (not those
  // decoded from the filler behind it); after the buffer failed, the bytes it held before
  // the chunk that did not fit (none of the later ones were kept).
  uint32_t ReadStream(void* dst, uint32_t len, bool* error);
  // Where SkipStreamTo stopped.
  enum class SkipResult {
    kReached,  // at target
    kFailed,   // target lies behind the position (nothing read), or a read raised the
               // error (the position then stands where the intact bytes end)
    kEnded,    // the stream ended first
  };
  // Reads and discards up to target.
  SkipResult SkipStreamTo(uint64_t target);
  // Decodes to the end of the stream (the archive then stands at the gzip trailer) and
  // releases the buffer. Nothing is decoded when no chunk was buffered since the reset.
  void DrainStream();
  // Ends the stream where it stands, decoding nothing more, and releases the buffer (a
  // pass that served its entries from access points is done with it).
  void ReleaseStream();
  // Bytes consumed through ReadStream since the last ResetStream.
  uint64_t Position() const { return position_; }
  // Bytes in the buffer, the consumed ones included until compaction drops them.
  uint32_t Held() const { return held_; }
  // The most the buffer may hold: kMaxHeld unless a test lowers it, to reach a failed
  // growth without decoding 64 MiB. Values above kMaxHeld count as kMaxHeld.
  void SetHeldLimit(uint32_t limit) { held_limit_ = limit < kMaxHeld ? limit : kMaxHeld; }

  // --- Random access ----------------------------------------------------------------
  // While set, the stream adds an access point to index whenever one is due between two
  // blocks (a listing builds the index so); null stops it. The index must outlive it.
  void RecordPointsInto(StreamIndex* index) { recorder_ = index; }
  // Goes on from an access point of index, which the listing of this very archive made:
  // the buffer is emptied, the archive moved to the point and the decoder resumed there,
  // the position becoming the point's decoded offset. From then on each stretch up to
  // the next point of index is checked against the CRC that the listing recorded there;
  // a mismatch ends the stream as damage (StretchDamaged). Checks go on after later
  // ResumeAt calls and stop at ResetStream. False when the archive could not be moved:
  // the stream is then to be reset.
  bool ResumeAt(const AccessPoint& point, const StreamIndex& index);
  // Checks the stream from its start (just reset) against the points of index, as
  // ResumeAt does from a point.
  void CheckAgainst(const StreamIndex& index);
  // Whether a stretch decoded from an access point differed from the listing's.
  bool StretchDamaged() const { return stretch_damaged_; }
  // Decodes on to the end of the stretch under way (its next access point in this member,
  // or the member's trailer), so that a stream left there, for a jump to another point or
  // at the end of a pass, has every stretch it began checked. False when that check, or
  // the member's trailer, found damage. Does nothing unless stretches are being checked,
  // nor when nothing was read since the stream started or resumed.
  bool FinishStretch();
  // Bytes the decoder delivered into the stream since the stream object was made: what
  // the random access saved shows here.
  uint64_t DeliveredBytes() const { return delivered_; }
  // Of those, the bytes that workers decoded ahead (UsePrefetch).
  uint64_t PrefetchedBytes() const { return prefetched_; }
  // Progress reports stay at or above this archive position until the next ResetStream,
  // so that a jump back to a point does not move the host's bar back.
  void HoldProgressAt(uint64_t position) { progress_floor_ = position; }
  uint64_t ProgressFloor() const { return progress_floor_; }
  // While set, stretches that workers decoded ahead are taken from prefetch whenever the
  // stream stands at an access point of the index it is checked against, and go through
  // the same delivery and checks as decoded ones; null decodes everything here.
  void UsePrefetch(StretchPrefetch* prefetch) {
    // A stretch still being served goes into the buffer before its slot goes back.
    while (lending_ && !ended_)
      DeliverLent();
    ReturnLent();
    prefetch_ = prefetch;
    at_point_ = kNoPoint;
  }
  // Just after a ResumeAt with prefetch on: the pass reads the stream up to end (a
  // decoded offset) before it knows whether it needs more, so the workers decode the
  // stretches from the point through the one that holds end's last byte, and one more,
  // and wait there, rather than decode ahead what a pass that jumps again would drop.
  void ExpectReadsUpTo(uint64_t end);

 private:
  uint32_t Available() const { return held_ - read_offset_; }
  // The available bytes that may be delivered: after failed input, not those decoded
  // from filler bytes.
  uint32_t Servable() const;
  // Delivers one chunk's bytes: CRC, then the buffer, the output file or the host.
  void DeliverChunk(const uint8_t* bytes, uint32_t size);
  // At the end of a compressed tar's member: checks it and starts the next one when one
  // follows. False when the stream ends here.
  bool GoOnAfterMember();
  // The member checks of a stream that begins: the first member's CRC-32 and size start.
  void BeginMemberChecks();
  // Appends a chunk to the buffer; when it is full, first drops the consumed bytes, then
  // grows it to held + held/4 + size. False when the buffer cannot grow.
  bool AppendChunk(const uint8_t* bytes, uint32_t size);
  // Drops the consumed bytes: the unread ones move to the front.
  void Compact();
  void ReleaseBuffer();
  // Between two blocks: saves an access point into recorder_ when one is due.
  void RecordPoint();
  // The CRC-32 over bytes of a chunk, checking the stretch that ends among them.
  void UpdateCheckedCrc(const uint8_t* bytes, uint32_t size);
  // Looks for the next point of checks_ in the member being decoded.
  void ArmNextCheck();
  // Between two blocks with prefetch on: notes the point the decoder stands at, if any.
  void NoteAccessPoint();
  // Takes the prefetched stretch from at_point_ to be delivered from its slot, the archive
  // moved behind it. False when it is not there: the decoder is then at the point, to
  // decode it here.
  bool TakePrefetched();
  // Delivers the next piece of the stretch taken; after its last, gives the slot back and
  // moves the decoder behind the stretch.
  void DeliverLent();
  // Gives the slot of the stretch being delivered back, if any.
  void ReturnLent();
  static constexpr size_t kNoPoint = ~size_t{0};
  static constexpr uint32_t kLentPiece = 65536;
  StretchPrefetch* prefetch_ = nullptr;
  size_t at_point_ = kNoPoint;  // the point of checks_ that the decoder stands at
  uint64_t prefetched_ = 0;
  // The stretch being delivered from its slot: lent_delivered_ of its bytes so far.
  bool lending_ = false;
  StretchPrefetch::Stretch lent_;
  size_t lent_point_ = 0;
  uint32_t lent_delivered_ = 0;

  const host::Host& host_;
  ArchiveReader& reader_;
  deflate::Inflater& inflater_;
  GzipHeader& header_;  // reads the member header when a stream starts

  // On, delivered chunks go to the stream buffer; off, to the output file. Each start of
  // a stream sets it.
  bool tar_mode_ = false;

  // The output chunk: its first fill_ bytes wait for delivery.
  uint8_t chunk_[kChunkSize] = {};
  uint32_t fill_ = 0;

  uint32_t crc_ = 0;
  platform::OutputFile* output_ = nullptr;
  bool ended_ = false;

  // The stream buffer (tar mode): held_ bytes in a block of capacity_, consumed bytes up
  // to read_offset_ included until compaction drops them.
  platform::HeapBlock<uint8_t> data_;
  uint32_t held_ = 0;
  uint32_t capacity_ = 0;
  uint32_t read_offset_ = 0;
  uint64_t position_ = 0;
  uint64_t begun_at_ = 0;  // the position where the stream last started or resumed
  uint32_t held_limit_ = kMaxHeld;
  // Set when the buffer could not grow: the stream has ended and serves what it held
  // before, nothing more.
  bool buffer_failed_ = false;
  // Set when a block failed to decode since the stream began.
  bool decode_failed_ = false;

  // The member being decoded, and what the ones before it came to.
  uint64_t member_size_ = 0;            // its decoded bytes so far (ISIZE is the low 32 bits)
  uint64_t decoded_before_member_ = 0;  // decoded bytes of the members before it
  bool members_matched_ = true;         // every member that ended matched its trailer
  bool header_damaged_ = false;         // a member header was damaged; the stream ended there
  // Set when the stream ended behind the trailer of its last member, where no member
  // header follows: the only end after which the trailers can say it is intact.
  bool ended_after_last_member_ = false;

  // Random access: the index being built, where the member's DEFLATE data began, and
  // the checks of stretches decoded from a point (the point next_check_ of checks_ is
  // the end of the stretch under way; check_armed_ when that lies in this member).
  StreamIndex* recorder_ = nullptr;
  uint64_t member_data_start_ = 0;
  const StreamIndex* checks_ = nullptr;
  size_t next_check_ = 0;
  bool check_armed_ = false;
  bool stretch_damaged_ = false;
  uint64_t delivered_ = 0;
  uint64_t progress_floor_ = 0;

  uint8_t scratch_[kScratchSize] = {};
};

}  // namespace gzfmt::gzip
