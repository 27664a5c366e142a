#include "plugin/extractor.h"

namespace gzfmt::plugin {

int32_t Extractor::Extract(const void* options_record) {
  const host::ExtractOptionsRef options(options_record);
  inflater_.ClearInputFailed();
  if (!reader_.OpenArchive(options.ArchivePath()))
    return 0;
  // The tar mode comes from the name the last Open saw.
  if (listing_.TarMode())
    tar_.ExtractTar(options);
  else
    plain_.ExtractItem(options);
  return reader_.CloseArchive() ? 1 : 0;
}

}  // namespace gzfmt::plugin
