// The X identifiers of a GTK widget (realized when needed): the drawing
// window is a layout's bin window, else the widget's own.
#pragma once

#include <X11/Xlib.h>

typedef struct _GtkWidget GtkWidget;

Display* gtk_widget_get_xdisplay(GtkWidget* widget);
Window gtk_widget_get_xwindow(GtkWidget* widget);
Screen* gtk_widget_get_xscreen(GtkWidget* widget);
