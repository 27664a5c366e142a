/*
 * Keeps the context in a function-local static, which C++ constructs once even under concurrent
 * first calls.
 */
#include "host/plugin_context.h"

namespace gzfmt::host {

PluginContext& Context() {
  static PluginContext context;
  return context;
}

}  // namespace gzfmt::host
