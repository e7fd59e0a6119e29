/*
 * Filters a drawable in 8-bit perceptual colour and writes the result back in the drawable's own
 * precision. The whole layer is copied, filtered into a second buffer, and compared with the copy,
 * so that only changed pixels in the selected region are replaced in the shadow buffer. GIMP then
 * merges that buffer into the layer. The drawable is untouched until the filter has completed, so
 * a stop or a failure leaves it as it was. During the filter run SIGTERM, SIGINT or refused
 * progress raises flags that the engine can query through a monitor.
 */
#include "DrawableDescreen.h"

#include "DescreenFilter.h"

#include <signal.h>
#include <string.h>

/* Rows written back to the shadow buffer at a time. */
#define WRITE_CHUNK_ROWS 64

/* Returns a new string that the caller frees, or NULL when the drawable can be filtered. It is
   asked before the dialog opens and again by descreen_drawable. */
gchar *
drawable_refusal (gint32 drawable_id)
{
  if (gimp_drawable_is_indexed (drawable_id))
    return g_strdup ("Descreen works on RGB and grey layers, not on indexed ones: "
                     "convert the image with Image > Mode > RGB or Grayscale first.");
  return NULL;
}

/* On FALSE, *error holds a message to free and the pixel pointer is NULL, so filter_pixels_free
   may be called after either result. */
gboolean
filter_pixels_read (gint32 drawable_id, FilterPixels *pixels, gchar **error)
{
  const Babl *native = gimp_drawable_get_format (drawable_id);
  GeglBuffer *buffer;
  gsize size;

  pixels->width = gimp_drawable_width (drawable_id);
  pixels->height = gimp_drawable_height (drawable_id);
  pixels->channels = gimp_drawable_is_rgb (drawable_id) ? 3 : 1;
  /* In the drawable's own space: only the precision changes, never the
   * colours, and 8-bit perceptual layers are read as they are. */
  pixels->format = babl_format_with_space (pixels->channels == 3 ? "R'G'B' u8" : "Y' u8", native);
  pixels->pixels = NULL;

  /* Dividing the limit avoids the overflow that multiplying could cause. With a 32-bit size,
     height 40000 and 3 channels allow a width of 35791, so 40000 is refused. */
  if ((gsize) pixels->width > G_MAXSIZE / (gsize) MAX (pixels->height, 1) / (gsize) pixels->channels)
    {
      *error = g_strdup ("The layer is too large to descreen.");
      return FALSE;
    }
  size = (gsize) pixels->width * (gsize) pixels->height * (gsize) pixels->channels;
  /* A request for 0 bytes would return NULL and look like a lack of memory. */
  pixels->pixels = g_try_malloc (MAX (size, 1));
  if (pixels->pixels == NULL)
    {
      *error = g_strdup ("Not enough memory for a copy of the layer.");
      return FALSE;
    }

  buffer = gimp_drawable_get_buffer (drawable_id);
  /* Rows are packed without padding, so pixel (x, y) starts at (y * width + x) * channels; the
     preview and write_region rely on this. */
  gegl_buffer_get (buffer, GEGL_RECTANGLE (0, 0, pixels->width, pixels->height), 1.0, pixels->format,
                   pixels->pixels, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref (buffer);
  return TRUE;
}

void
filter_pixels_free (FilterPixels *pixels)
{
  /* Clearing the pointer makes a second call harmless. */
  g_free (pixels->pixels);
  pixels->pixels = NULL;
}

/* Raised by SIGTERM or SIGINT while the filter runs. */
static volatile sig_atomic_t stop_signalled;

static void
raise_stop (int signal_number)
{
  (void) signal_number;
  /* Only sets a flag, as little else is allowed in a signal handler; the work stops when
     stop_requested is next asked. */
  stop_signalled = 1;
}

typedef struct
{
  /* Once TRUE it stays so for the run, even if a later progress update succeeds. */
  gboolean progress_refused;
} RunMonitor;

static int
stop_requested (void *context)
{
  const RunMonitor *monitor = context;
  return stop_signalled || monitor->progress_refused;
}

static void
show_progress (void *context, int percent)
{
  RunMonitor *monitor = context;
  /* GIMP refuses progress once the call it belongs to has gone. */
  if (!gimp_progress_update (percent / 100.0))
    monitor->progress_refused = TRUE;
}

static ZetDescreenOutcome
filter_whole_layer (const FilterPixels *before, const DescreenSettings *settings, guchar *after,
                    gchar **error)
{
  const ZetDescreenImage image = { before->pixels, (uint32_t) before->width, (uint32_t) before->height,
                                   (unsigned) before->channels, (unsigned) settings->dpi };
  RunMonitor run_monitor = { FALSE };
  /* Both callbacks receive the same record: show_progress sets the refusal in it and
     stop_requested reads it. */
  const ZetDescreenMonitor monitor = { stop_requested, show_progress, &run_monitor };
  struct sigaction stop_action, old_term, old_int;
  char reason[256] = "";
  ZetDescreenOutcome outcome;

  memset (&stop_action, 0, sizeof stop_action);
  stop_action.sa_handler = raise_stop;
  sigemptyset (&stop_action.sa_mask);
  /* Cleared before the handlers are installed. The other way round, a signal arriving in between
     would be lost. */
  stop_signalled = 0;
  sigaction (SIGTERM, &stop_action, &old_term);
  sigaction (SIGINT, &stop_action, &old_int);

  gimp_progress_init ("Descreening");
  outcome = zet_descreen_image (&image, settings->method, g_get_num_processors (), &monitor, after, reason,
                                sizeof reason);
  gimp_progress_end ();

  /* The earlier handlers come back whatever the outcome, so that the signals act as usual again
     outside the filter. */
  sigaction (SIGTERM, &old_term, NULL);
  sigaction (SIGINT, &old_int, NULL);
  /* Only a failure sets *error; a cancelled run returns without a message. */
  if (outcome == ZET_DESCREEN_FAILED)
    *error = g_strdup_printf ("Descreen failed: %s.", reason);
  return outcome;
}

/* Writes the region of the filtered layer into the shadow buffer in the
 * drawable's own format. A pixel the filter left as it was keeps its
 * original bytes, so nothing but the changed pixels loses precision; a
 * changed pixel takes the filtered colour and keeps its alpha. */
static void
write_region (gint32 drawable_id, const FilterPixels *before, const guchar *after, const GeglRectangle *region)
{
  const Babl *native = gimp_drawable_get_format (drawable_id);
  const gboolean has_alpha = babl_format_has_alpha (native);
  const gint native_bpp = babl_format_get_bytes_per_pixel (native);
  /* The size of the colour part of a pixel, with alpha as the last component and components of
     equal size. RGBA float has 16 bytes in 4 components, so 16 - 4 = 12 bytes are colour; RGB u8
     uses its full 3. */
  const gint colour_bytes = has_alpha ? native_bpp - native_bpp / babl_format_get_n_components (native)
                                      : native_bpp;
  const gint channels = before->channels;
  const gint staged_bpp = channels + (has_alpha ? 1 : 0);
  const Babl *staged_format
      = has_alpha ? babl_format_with_space (channels == 3 ? "R'G'B'A u8" : "Y'A u8", native) : before->format;
  const Babl *to_native = babl_fish (staged_format, native);
  /* Working in chunks keeps the three buffers small for tall layers. They are sized for a full
     chunk, and the last one may use less. */
  const gsize chunk_pixels = (gsize) region->width * WRITE_CHUNK_ROWS;
  guchar *original = g_malloc (chunk_pixels * native_bpp);
  guchar *converted = g_malloc (chunk_pixels * native_bpp);
  guchar *staged = g_malloc (chunk_pixels * staged_bpp);
  GeglBuffer *buffer = gimp_drawable_get_buffer (drawable_id);
  GeglBuffer *shadow = gimp_drawable_get_shadow_buffer (drawable_id);
  gint y;

  /* A region 150 rows high is written as 64, 64 and 22 rows. */
  for (y = region->y; y < region->y + region->height; y += WRITE_CHUNK_ROWS)
    {
      const GeglRectangle chunk = { region->x, y, region->width, MIN (WRITE_CHUNK_ROWS, region->y + region->height - y) };
      gint row, column;

      gegl_buffer_get (buffer, &chunk, 1.0, native, original, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      for (row = 0; row < chunk.height; ++row)
        for (column = 0; column < chunk.width; ++column)
          {
            const gsize at = ((gsize) (chunk.y + row) * before->width + chunk.x + column) * channels;
            guchar *pixel = staged + ((gsize) row * chunk.width + column) * staged_bpp;
            memcpy (pixel, after + at, channels);
            /* An opaque filler that completes the pixel for the conversion. It never reaches the
               layer, because only colour_bytes are copied from the converted pixel. */
            if (has_alpha)
              pixel[channels] = 255;
          }
      babl_process (to_native, staged, converted, (long) chunk.width * chunk.height);
      for (row = 0; row < chunk.height; ++row)
        for (column = 0; column < chunk.width; ++column)
          {
            const gsize at = ((gsize) (chunk.y + row) * before->width + chunk.x + column) * channels;
            const gsize here = ((gsize) row * chunk.width + column) * native_bpp;
            /* The comparison is made on the 8-bit values, before and after filtering. Comparing
               native bytes instead would count rounding in the conversion as a change. */
            if (memcmp (before->pixels + at, after + at, channels) != 0)
              memcpy (original + here, converted + here, colour_bytes);
          }
      /* The full chunk is written, unchanged pixels included, because the merge takes the shadow's
         content for the entire region. */
      gegl_buffer_set (shadow, &chunk, 0, native, original, GEGL_AUTO_ROWSTRIDE);
    }

  /* Releasing the shadow buffer sends its pending tiles to GIMP, so this must happen before the
     caller merges it. */
  g_object_unref (shadow);
  g_object_unref (buffer);
  g_free (staged);
  g_free (converted);
  g_free (original);
}

/* When the result is DESCREEN_REFUSED, *error holds a message for the caller to free; otherwise it
   is NULL. */
DescreenResult
descreen_drawable (gint32 drawable_id, const DescreenSettings *settings, gchar **error)
{
  FilterPixels before;
  GeglRectangle region;
  guchar *after;
  ZetDescreenOutcome outcome;

  *error = drawable_refusal (drawable_id);
  if (*error != NULL)
    return DESCREEN_REFUSED;
  /* Also catches method numbers from scripts, which arrive here unchecked. */
  if (zet_descreen_method_unavailable (settings->method) != NULL)
    {
      *error = g_strdup_printf ("Descreen: %s.", zet_descreen_method_unavailable (settings->method));
      return DESCREEN_REFUSED;
    }
  /* Nothing of the drawable is selected: nothing changes. */
  if (!gimp_drawable_mask_intersect (drawable_id, &region.x, &region.y, &region.width, &region.height))
    return DESCREEN_DONE;

  if (!filter_pixels_read (drawable_id, &before, error))
    {
      filter_pixels_free (&before);
      return DESCREEN_REFUSED;
    }
  /* A separate buffer, since write_region needs the unfiltered pixels to tell which ones changed. */
  after = g_try_malloc (MAX ((gsize) before.width * before.height * before.channels, 1));
  if (after == NULL)
    {
      filter_pixels_free (&before);
      *error = g_strdup ("Not enough memory for the descreened layer.");
      return DESCREEN_REFUSED;
    }

  /* The filter sees the whole layer, so the selection's edge shows no seam;
   * merging the shadow buffer blends by the selection. */
  outcome = filter_whole_layer (&before, settings, after, error);
  if (outcome == ZET_DESCREEN_COMPLETED)
    {
      write_region (drawable_id, &before, after, &region);
      /* TRUE records an undo step. The update that follows makes GIMP redraw the region. */
      gimp_drawable_merge_shadow (drawable_id, TRUE);
      gimp_drawable_update (drawable_id, region.x, region.y, region.width, region.height);
    }
  g_free (after);
  filter_pixels_free (&before);

  switch (outcome)
    {
    case ZET_DESCREEN_COMPLETED:
      return DESCREEN_DONE;
    case ZET_DESCREEN_CANCELLED:
      return DESCREEN_STOPPED;
    /* *error was already set by filter_whole_layer, so this falls out to the refusal below. */
    case ZET_DESCREEN_FAILED:
      break;
    }
  return DESCREEN_REFUSED;
}
