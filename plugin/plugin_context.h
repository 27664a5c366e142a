// PluginContext: all state of the plug-in, one member per component in dependency order.
// One exists per loaded library; the exports fetch it and forward.
#pragma once

#include "deflate/inflater.h"
#include "gzip/archive_reader.h"
#include "gzip/decoded_stream.h"
#include "gzip/gzip_header.h"
#include "gzip/host_decoder_events.h"
#include "gzip/prefetch_settings.h"
#include "host/host.h"
#include "plugin/archive_index.h"
#include "plugin/compressed_tar_listing.h"
#include "plugin/decoded_tar_stream.h"
#include "plugin/extractor.h"
#include "plugin/link_copier.h"
#include "plugin/listing.h"
#include "plugin/output_guard.h"
#include "plugin/plain_extractor.h"
#include "plugin/tar_extractor.h"
#include "tar/tar_reader.h"

namespace gzfmt::plugin {

struct PluginContext {
  PluginContext() = default;
  PluginContext(const PluginContext&) = delete;
  PluginContext& operator=(const PluginContext&) = delete;

  host::Host host;                        // the copy of the host's service table
  gzip::ArchiveReader reader;             // the open archive and its read cache
  gzip::GzipHeader header{reader, host};  // fields of the member header read last
  // The listing reaches its tar side below only in tar mode, never while being built.
  Listing listing{host, reader, header, tar_listing};  // tar mode, default name, archive path
  gzip::HostDecoderEvents decoder_events{host};  // the decoder's polls and failures, to the host
  // The decoder reads the archive; each call is given its sink, the stream below.
  deflate::Inflater inflater{reader, decoder_events};  // window, bit state, input-failed flag
  gzip::DecodedStream stream{host, reader, inflater, header};
  DecodedTarStream tar_stream{stream};          // the stream as the tar layer sees it
  tar::TarReader tar_reader{host, tar_stream};  // next-header position, link target
  // The access points and entries of the compressed tar listed last, for a later listing
  // or extraction of the same archive.
  ArchiveIndex archive_index;
  // The listing's tar side and the direct tar access; the check of each walk's stream.
  CompressedTarListing tar_listing{host, reader, stream, tar_reader, listing, archive_index};
  // How many worker threads an indexed pass runs, and where they come from.
  gzip::PrefetchSettings prefetch_settings;
  OutputGuard output_guard{reader};            // no output replaces the archive
  LinkCopier link_copier{host, output_guard};  // links become copies
  TarExtractor tar_extractor{host,        reader,        stream,           tar_reader, output_guard,
                             link_copier, archive_index, prefetch_settings};  // a tar pass
  PlainExtractor plain_extractor{host,     reader, header,      listing,
                                 inflater, stream, output_guard};  // a plain file's item
  Extractor extractor{reader, listing, inflater, plain_extractor, tar_extractor};  // Extract
};

// The library's one context, created on first use so that loading does no work.
PluginContext& Context();

}  // namespace gzfmt::plugin
