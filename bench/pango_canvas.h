#pragma once
// The cairo/pango side of the text benchmarks: an RGB image of the given
// size, its cairo context and a layout in Liberation Sans at 13 pixels.
#include <cairo.h>
#include <pango/pangocairo.h>

namespace kvbench {

struct PangoCanvas {
  cairo_surface_t* surface;
  cairo_t* cr;
  PangoLayout* layout;
  PangoFontDescription* desc;

  PangoCanvas(int width, int height)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
        cr(cairo_create(surface)),
        layout(pango_cairo_create_layout(cr)),
        desc(pango_font_description_from_string("Liberation Sans")) {
    pango_font_description_set_absolute_size(desc, 13 * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
  }
  PangoCanvas(const PangoCanvas&) = delete;
  PangoCanvas& operator=(const PangoCanvas&) = delete;
  ~PangoCanvas() {
    pango_font_description_free(desc);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

}  // namespace kvbench
