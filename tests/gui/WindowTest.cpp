// The hidden top-level window, X identifiers and button labels over a real
// display (run under xvfb-run). Without a display the tests skip, except
// under CI=true, where that is a failure: they must not quietly stop running.
#include <cstdlib>
#include <cstring>

// The test framework before the X headers, whose macros (None) it would meet.
#include "TestSupport.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "extras/mdUtils.h"
#include "extras/mdWindow.h"
#include "hft/Unix.h"
#include "host/support/HostSupport.h"

namespace {

class OnDisplay : public qormtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!UnixGetTopLevelWidget()) {
      const char* ci = std::getenv("CI");
      if (ci && std::strcmp(ci, "true") == 0) FAIL() << "no display under CI";
      GTEST_SKIP() << "no display";
    }
  }
  static void dropRoot() {
    if (rootWidget) gtk_widget_destroy(static_cast<GtkWidget*>(rootWidget));
    rootWidget = nullptr;
  }
};

TEST_F(OnDisplay, RootWindowIsRealizedHiddenAndUndecorated) {
  unsetenv("VELL_PLUGIN_PARENTLESS_ROOT");
  dropRoot();
  GtkWidget* w = static_cast<GtkWidget*>(mdInitUtils());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(mdInitUtils(), w);  // made once
  EXPECT_TRUE(GTK_IS_WINDOW(w));
  EXPECT_TRUE(gtk_widget_get_realized(w));
  EXPECT_FALSE(gtk_widget_get_visible(w));
  gint width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(w), &width, &height);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 1);
  GdkWMDecoration d = static_cast<GdkWMDecoration>(-1);
  EXPECT_TRUE(gdk_window_get_decorations(gtk_widget_get_window(w), &d));
  EXPECT_EQ(d, 0);

  dropRoot();
  setenv("VELL_PLUGIN_PARENTLESS_ROOT", "1", 1);
  w = static_cast<GtkWidget*>(mdInitUtils());
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(gdk_window_get_decorations(gtk_widget_get_window(w), &d));  // left to the window manager
  unsetenv("VELL_PLUGIN_PARENTLESS_ROOT");
  dropRoot();
}

TEST_F(OnDisplay, XIdentifiersOfWidgetsAndLayouts) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  Window xid = gtk_widget_get_xwindow(window);  // realizes it
  EXPECT_TRUE(gtk_widget_get_realized(window));
  EXPECT_EQ(xid, gdk_x11_drawable_get_xid(gtk_widget_get_window(window)));
  EXPECT_EQ(gtk_widget_get_xdisplay(window), gdk_x11_drawable_get_xdisplay(gtk_widget_get_window(window)));
  EXPECT_NE(gtk_widget_get_xscreen(window), nullptr);

  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(window), layout);
  gtk_widget_realize(layout);
  GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(layout));
  ASSERT_NE(bin, nullptr);
  EXPECT_NE(bin, gtk_widget_get_window(layout));
  EXPECT_EQ(gtk_widget_get_xwindow(layout), gdk_x11_drawable_get_xid(bin));
  gtk_widget_destroy(window);
}

TEST_F(OnDisplay, ButtonLabelsStayCachedFromTheirFirstUse) {
  dropRoot();
  host::support::setResourceLabel("hxOKButton", "Fine");
  host::support::setResourceLabel("hxCancelButton", "Abort");
  EXPECT_STREQ(GetButtonString(0), "OK");  // before the window: the default, kept
  ASSERT_NE(mdInitUtils(), nullptr);
  EXPECT_STREQ(GetButtonString(0), "OK");
  EXPECT_STREQ(GetButtonString(1), "Abort");  // first used after: the host's label
  EXPECT_STREQ(GetButtonString(2), "Yes");    // no label for it: the default
  dropRoot();
}

}  // namespace
