#pragma once
// The window both start-up peers open: titled as the program's, of its size, with compositing
// off as the program has it, so that the peers differ from the program only in what they show.

#include <gtk/gtk.h>

#include <cstdlib>

namespace velmar::bench {

// Initialises GTK (call it before anything else of GTK or the web view) and makes the window.
inline GtkWidget* open_bare_window(int* argc, char*** argv) {
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  gtk_init(argc, argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Velmar Player");
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 480);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  return window;
}

}  // namespace velmar::bench
