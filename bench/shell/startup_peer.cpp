// The peer of the start-up benchmark: a bare GTK window with a web view showing one static page
// that paints the colours the benchmark looks for where the main screen has them (sidebar,
// player list panel, volume slider), none of the program's shell, bundle or bridge.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bare_window.h"

int main(int argc, char** argv) {
  GtkWidget* window = velmar::bench::open_bare_window(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_widget_set_size_request(view, 1000, 480);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(
      WEBKIT_WEB_VIEW(view),
      "<html><body style=\"margin:0;background:#1d1f24\">"
      "<div style=\"position:absolute;left:0;top:0;width:130px;height:480px;background:#17181c\"></div>"
      "<div style=\"position:absolute;left:142px;top:70px;width:280px;height:398px;background:#25282e\"></div>"
      "<div style=\"position:absolute;left:505px;top:378px;width:206px;height:6px;background:#c9400e\"></div>"
      "</body></html>",
      nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
