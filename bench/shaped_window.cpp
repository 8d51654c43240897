/* shaped_window: a minimal GTK 3 program that does what the launcher's background window does
   and nothing more: decodes a PNG picture, and shows it in a borderless window with an RGBA
   visual whose input shape follows the picture's opaque pixels. The fair peer of the
   launcher's start-up: the same picture, decoded and uploaded the same way.

     shaped_window PICTURE.png */

#include <gtk/gtk.h>

#include <cstdio>

namespace {

gboolean Draw(GtkWidget*, cairo_t* cr, gpointer picture) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(picture), 0, 0);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: shaped_window PICTURE.png\n");
    return 2;
  }
  cairo_surface_t* picture = cairo_image_surface_create_from_png(argv[1]);
  if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "shaped_window: cannot read %s\n", argv[1]);
    return 1;
  }
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Shaped");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(Draw), picture);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Clicks pass through where the picture is transparent.
  cairo_region_t* shape = gdk_cairo_region_create_from_surface(picture);
  gtk_widget_input_shape_combine_region(window, shape);
  cairo_region_destroy(shape);
  gtk_widget_show(window);
  gtk_main();
  cairo_surface_destroy(picture);
  return 0;
}
