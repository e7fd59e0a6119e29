/* The drawable's pixels as the filter takes them, and the filter's result
 * written back through the shadow buffer in one undo step. */
#ifndef GIMP_DRAWABLE_DESCREEN_H
#define GIMP_DRAWABLE_DESCREEN_H

#include "DescreenSettings.h"

#include <libgimp/gimp.h>

/* The drawable's colour as 8-bit perceptual values in its own colour space:
 * rows of width * channels bytes, 1 channel for grey, 3 for RGB. */
typedef struct
{
  guchar *pixels;
  gint width;
  gint height;
  gint channels;
  const Babl *format;
} FilterPixels;

/* Why the filter cannot take the drawable (a message to free), or NULL. */
gchar *drawable_refusal (gint32 drawable_id);

/* FALSE with a message to free in *error when the pixels cannot be had. */
gboolean filter_pixels_read (gint32 drawable_id, FilterPixels *pixels, gchar **error);
void filter_pixels_free (FilterPixels *pixels);

typedef enum
{
  DESCREEN_DONE,
  DESCREEN_STOPPED,
  DESCREEN_REFUSED
} DescreenResult;

/* Descreens the selected part of the drawable (all of it without a
 * selection), with progress in GIMP's progress bar. DESCREEN_REFUSED comes
 * with a message to free in *error; a stopped run leaves the drawable as it
 * was. */
DescreenResult descreen_drawable (gint32 drawable_id, const DescreenSettings *settings, gchar **error);

#endif
