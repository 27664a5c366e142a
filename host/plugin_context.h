// PluginContext: all state of the plug-in, one member per component in dependency order.
// One exists per loaded library; the exports fetch it and forward.
#pragma once

#include "gzip/archive_reader.h"
#include "gzip/gzip_header.h"
#include "host/host.h"
#include "host/listing.h"

namespace gzfmt::host {

struct PluginContext {
  PluginContext() = default;
  PluginContext(const PluginContext&) = delete;
  PluginContext& operator=(const PluginContext&) = delete;

  Host host;                              // the copy of the host's service table
  gzip::ArchiveReader reader;             // the open archive and its read cache
  gzip::GzipHeader header{reader};        // fields of the member header read last
  Listing listing{host, reader, header};  // tar-mode flag and default item name
};

// The library's one context, created on first use so that loading does no work.
PluginContext& Context();

}  // namespace gzfmt::host
