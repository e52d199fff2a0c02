#include "shell/web_context.h"

namespace velmar::shell {

WebKitWebContext* make_web_context() {
  // A check reads the whole memory map of the process (/proc/self/smaps): about 25 ms of CPU
  // for the web process, every 30 s by default, which is a tenth of what the screen costs when
  // nothing plays. The one page's footprint is small and steady; a leak still shows within
  // minutes. The limit and thresholds keep their defaults.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryCheckSeconds);
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  // What webkit_web_context_new_ephemeral() builds, plus the settings, which can only be given
  // at construction.
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

}  // namespace velmar::shell
