// The hidden top-level window and the X identifiers of widgets, over GTK+ 2.
// Only this file of the plug-in sees GTK, and only through the table below:
// the toolkit is found on first use in the host's process, so a run that
// never opens a window never loads it (GTK and its ~48 libraries cost every
// run time and memory). The headers give the types alone. The X helpers keep
// C++ linkage and hidden visibility, so they never stand in for a toolkit
// symbol.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "extras/mdUtils.h"
#include "extras/mdWindow.h"
#include "hft/Unix.h"

namespace {

#define QORM_GTK_FUNCTIONS(X)      \
  X(gtk_widget_get_realized)       \
  X(gtk_widget_realize)            \
  X(gtk_widget_get_window)         \
  X(gtk_layout_get_type)           \
  X(gtk_layout_get_bin_window)     \
  X(gtk_window_new)                \
  X(gtk_window_set_position)       \
  X(gtk_window_set_default_size)   \
  X(gdk_window_set_decorations)    \
  X(gdk_x11_drawable_get_xdisplay) \
  X(gdk_x11_drawable_get_xid)      \
  X(g_type_check_instance_is_a)    \
  X(XGetWindowAttributes)

struct Gtk {
#define QORM_GTK_MEMBER(name) decltype(&::name) name;
  QORM_GTK_FUNCTIONS(QORM_GTK_MEMBER)
#undef QORM_GTK_MEMBER
};

// The toolkit's functions, resolved once (GDK, GObject and Xlib come with
// GTK's own dependencies); null when GTK is not on the system, which the
// callers answer as they answer a missing display.
const Gtk* gtk() {
  static const Gtk* const loaded = []() -> const Gtk* {
    static const char kGtk[] = "libgtk-x11-2.0.so.0";
    static Gtk table;
    bool complete = true;
#define QORM_GTK_RESOLVE(name)                                                    \
  table.name = reinterpret_cast<decltype(&::name)>(mdLibrarySymbol(kGtk, #name)); \
  complete = complete && table.name;
    QORM_GTK_FUNCTIONS(QORM_GTK_RESOLVE)
#undef QORM_GTK_RESOLVE
    return complete ? &table : nullptr;
  }();
  return loaded;
}

GdkWindow* drawingWindow(const Gtk& g, GtkWidget* widget) {
  if (!g.gtk_widget_get_realized(widget)) g.gtk_widget_realize(widget);
  if (g.g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(widget), g.gtk_layout_get_type()))
    return g.gtk_layout_get_bin_window(reinterpret_cast<GtkLayout*>(widget));
  return g.gtk_widget_get_window(widget);
}

}  // namespace

Display* gtk_widget_get_xdisplay(GtkWidget* widget) {
  const Gtk* g = widget ? gtk() : nullptr;
  GdkWindow* w = g ? drawingWindow(*g, widget) : nullptr;
  return w ? g->gdk_x11_drawable_get_xdisplay(w) : nullptr;
}

Window gtk_widget_get_xwindow(GtkWidget* widget) {
  const Gtk* g = widget ? gtk() : nullptr;
  GdkWindow* w = g ? drawingWindow(*g, widget) : nullptr;
  return w ? g->gdk_x11_drawable_get_xid(w) : 0;
}

Screen* gtk_widget_get_xscreen(GtkWidget* widget) {
  Display* d = gtk_widget_get_xdisplay(widget);
  Window w = gtk_widget_get_xwindow(widget);
  if (!d || !w) return nullptr;
  XWindowAttributes attributes;
  if (!gtk()->XGetWindowAttributes(d, w, &attributes)) return nullptr;
  return attributes.screen;
}

void* mdInitUtils() {
  if (rootWidget) return rootWidget;
  GtkWidget* host = gUnixHFT ? static_cast<GtkWidget*>(UnixGetTopLevelWidget()) : nullptr;
  const Gtk* g = host ? gtk() : nullptr;
  if (!g) return nullptr;  // no display: nothing is made or asked
  gtk_widget_get_xscreen(host);
  GtkWidget* w = g->gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = reinterpret_cast<GtkWindow*>(w);
  g->gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  g->gtk_window_set_default_size(window, 1, 1);
  g->gtk_widget_realize(w);
  if (!std::getenv("VELL_PLUGIN_PARENTLESS_ROOT"))
    g->gdk_window_set_decorations(g->gtk_widget_get_window(w), static_cast<GdkWMDecoration>(0));
  rootWidget = w;
  return w;
}
