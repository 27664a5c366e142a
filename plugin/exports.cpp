// The nine operations the host calls. They stay thin: fetch the context and forward.
// Nothing may throw across this boundary, and every operation but Prepare needs the
// service table that Prepare copied.
#include <cstdint>
#include <span>

#include "host/services.h"
#include "plugin/plugin_context.h"

using gzfmt::plugin::Context;
using gzfmt::plugin::PluginContext;

namespace {

// Runs an operation on the context once Prepare has copied the service table; before
// that every operation answers 0, the "nothing done" of each.
template <typename Operation>
int32_t WhenPrepared(Operation operation) {
  PluginContext& context = Context();
  if (!context.host.Prepared())
    return 0;
  return operation(context);
}

}  // namespace

FMT_EXPORT void FMT_CALL Prepare(const void* services, void* format_info) noexcept {
  Context().listing.Prepare(services, format_info);
}

FMT_EXPORT int32_t FMT_CALL Open(const char* path, const uint8_t* data, int32_t size) noexcept {
  return WhenPrepared(
      [&](PluginContext& context) { return context.listing.Open(path, data, size); });
}

FMT_EXPORT int32_t FMT_CALL GetListItem(void* item, void* info) noexcept {
  return WhenPrepared(
      [&](PluginContext& context) { return context.listing.GetListItem(item, info); });
}

FMT_EXPORT int32_t FMT_CALL Close(void* arc_info) noexcept {
  return WhenPrepared([&](PluginContext& context) { return context.listing.Close(arc_info); });
}

FMT_EXPORT int32_t FMT_CALL Extract(const void* options) noexcept {
  return WhenPrepared([&](PluginContext& context) { return context.extractor.Extract(options); });
}

// Direct access to the tar layer, for hosts that open the tar data themselves. It walks
// the same stream as the listing, and TarClose checks it as Close does.
FMT_EXPORT int32_t FMT_CALL TarOpen(const char* path, const uint8_t* block,
                                    int32_t length) noexcept {
  return WhenPrepared([&](PluginContext& context) {
    const size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    return context.tar_listing.TarOpen(path, std::span<const uint8_t>(block, count));
  });
}

FMT_EXPORT int32_t FMT_CALL TarGetListItem(void* item, void* info) noexcept {
  return WhenPrepared([&](PluginContext& context) {
    return context.tar_listing.NextTarEntry(gzfmt::host::ListItemRef(item), info);
  });
}

FMT_EXPORT int32_t FMT_CALL TarClose(void* arc_info) noexcept {
  return WhenPrepared([&](PluginContext& context) {
    return context.tar_listing.TarClose(gzfmt::host::ArcInfoRef(arc_info));
  });
}

FMT_EXPORT int32_t FMT_CALL TarExtract(const void* options) noexcept {
  return WhenPrepared([&](PluginContext& context) {
    return context.tar_extractor.TarExtract(gzfmt::host::ExtractOptionsRef(options));
  });
}
