// NameToSystemCodePage for Linux: names are the bytes the archive stores, whatever their
// encoding, as the file system takes them.
#include "platform/archive_name_text.h"

namespace gzfmt::platform {

void NameToSystemCodePage(char* /*name*/, bool /*cut*/) {}

}  // namespace gzfmt::platform
