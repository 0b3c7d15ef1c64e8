// The hidden top-level window and the X identifiers of widgets, over GTK+ 2.
// Only this file of the plug-in sees GTK; the X helpers keep C++ linkage and
// hidden visibility, so they never stand in for a toolkit symbol.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "extras/mdUtils.h"
#include "extras/mdWindow.h"
#include "hft/Unix.h"

namespace {

GdkWindow* drawingWindow(GtkWidget* widget) {
  if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
  if (GTK_IS_LAYOUT(widget)) return gtk_layout_get_bin_window(GTK_LAYOUT(widget));
  return gtk_widget_get_window(widget);
}

}  // namespace

Display* gtk_widget_get_xdisplay(GtkWidget* widget) {
  GdkWindow* w = widget ? drawingWindow(widget) : nullptr;
  return w ? gdk_x11_drawable_get_xdisplay(w) : nullptr;
}

Window gtk_widget_get_xwindow(GtkWidget* widget) {
  GdkWindow* w = widget ? drawingWindow(widget) : nullptr;
  return w ? gdk_x11_drawable_get_xid(w) : 0;
}

Screen* gtk_widget_get_xscreen(GtkWidget* widget) {
  Display* d = gtk_widget_get_xdisplay(widget);
  Window w = gtk_widget_get_xwindow(widget);
  if (!d || !w) return nullptr;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes)) return nullptr;
  return attributes.screen;
}

void* mdInitUtils() {
  if (rootWidget) return rootWidget;
  GtkWidget* host = gUnixHFT ? static_cast<GtkWidget*>(UnixGetTopLevelWidget()) : nullptr;
  if (!host) return nullptr;  // no display: nothing is made or asked
  gtk_widget_get_xscreen(host);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(GTK_WINDOW(w), 1, 1);
  gtk_widget_realize(w);
  if (!std::getenv("VELL_PLUGIN_PARENTLESS_ROOT"))
    gdk_window_set_decorations(gtk_widget_get_window(w), static_cast<GdkWMDecoration>(0));
  rootWidget = w;
  return w;
}
