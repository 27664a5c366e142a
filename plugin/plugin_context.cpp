/*
 * Builds one object on the first call, once even if threads race.
 */
#include "plugin/plugin_context.h"

namespace gzfmt::plugin {

PluginContext& Context() {
  static PluginContext context;
  return context;
}

}  // namespace gzfmt::plugin
