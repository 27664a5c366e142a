/*
 * Copies the service table by value, so the caller's pointer is not kept.
 */
#include "host/host.h"

#include <cstring>

namespace gzfmt::host {

void Host::CopyServices(const void* table) {
  std::memcpy(&services_, table, sizeof(services_));
  prepared_ = true;
}

}  // namespace gzfmt::host
