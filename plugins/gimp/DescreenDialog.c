/*
 * Runs the modal dialog that edits the caller's settings and previews the filter on the real
 * layer. The layer is copied once when the dialog opens. A change of method or resolution is
 * stored in the settings and invalidates the preview, whose "invalidated" signal filters the
 * visible rows from that copy, blends them by the selection and paints them. One state record on
 * the stack of the dialog function links the callbacks, so the widgets must be destroyed before it
 * and its buffers go. The drawable itself is only read here.
 */
#include "DescreenDialog.h"

#include "DescreenFilter.h"
#include "DrawableDescreen.h"

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
#include <string.h>

typedef struct
{
  gint32 drawable_id;
  /* Belongs to the caller. The callbacks write into it at once, so the preview reads the current
     choice from here, and a cancelled dialog may leave it changed. */
  DescreenSettings *settings;
  FilterPixels before;
  /* FALSE when the copy or the result buffer could not be had; the dialog then still works, but
     the preview draws nothing. */
  gboolean have_pixels;
  guchar *after; /* the whole layer's size; the previewed rows are filled */
  GtkWidget *preview;
} DialogState;

/* Mixes the filtered colour of the rectangle into the drawable's by the
 * selection, in linear light as GIMP merges the shadow buffer. colour holds
 * width * height pixels in the filter's format and takes the mix. */
static void
blend_by_selection (gint32 drawable_id, const FilterPixels *before, gint x, gint y, gint width, gint height,
                    guchar *colour)
{
  /* The rectangle is in the drawable's coordinates, while the selection belongs to the image,
     which is why both ids are needed. */
  const gint32 image_id = gimp_item_get_image (drawable_id);
  const gsize pixels = (gsize) width * height;
  const gint channels = before->channels;
  /* The linear format keeps the drawable's own colour space, so the conversions change only the
     encoding and precision, not the primaries. */
  const Babl *linear = babl_format_with_space (channels == 3 ? "RGB float" : "Y float", before->format);
  GeglBuffer *buffer, *selection;
  gfloat *kept, *mixed, *weight;
  gint offset_x, offset_y;
  gsize i;

  /* With nothing selected GIMP applies a change to the whole layer, so the filtered colour already
     is the result. */
  if (gimp_selection_is_empty (image_id))
    return;
  kept = g_new (gfloat, pixels * channels);
  mixed = g_new (gfloat, pixels * channels);
  weight = g_new (gfloat, pixels);
  buffer = gimp_drawable_get_buffer (drawable_id);
  gegl_buffer_get (buffer, GEGL_RECTANGLE (x, y, width, height), 1.0, linear, kept, GEGL_AUTO_ROWSTRIDE,
                   GEGL_ABYSS_NONE);
  g_object_unref (buffer);
  gimp_drawable_offsets (drawable_id, &offset_x, &offset_y);
  selection = gimp_drawable_get_buffer (gimp_image_get_selection (image_id));
  /* The selection mask lies in image coordinates, so the layer's offset is added: with a layer at
     (100, 40), its pixel (10, 5) takes the weight at (110, 45). Parts of the layer beyond the
     canvas read as 0 and so count as unselected. */
  gegl_buffer_get (selection, GEGL_RECTANGLE (x + offset_x, y + offset_y, width, height), 1.0,
                   babl_format ("Y float"), weight, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref (selection);

  babl_process (babl_fish (before->format, linear), colour, mixed, (long) pixels);
  /* Weight 0 gives the drawable's value and weight 1 the filtered one: 0.2 kept, 0.6 filtered and
     a weight of 0.25 give 0.3. There is one weight per pixel, so with three channels samples 6, 7
     and 8 share weight 2. */
  for (i = 0; i < pixels * channels; ++i)
    mixed[i] = kept[i] + (mixed[i] - kept[i]) * weight[i / channels];
  babl_process (babl_fish (linear, before->format), mixed, colour, (long) pixels);

  g_free (weight);
  g_free (mixed);
  g_free (kept);
}

/* The previewed rows are filtered as the whole layer would be, so the
 * preview shows what OK gives. */
static void
draw_preview (GimpPreview *preview, DialogState *state)
{
  const FilterPixels *before = &state->before;
  const gint channels = before->channels;
  const ZetDescreenImage image = { before->pixels, (uint32_t) before->width, (uint32_t) before->height,
                                   (unsigned) channels, (unsigned) state->settings->dpi };
  const gboolean has_alpha = gimp_drawable_has_alpha (state->drawable_id);
  const gint bpp = channels + (has_alpha ? 1 : 0);
  GimpPreviewArea *area = GIMP_PREVIEW_AREA (gimp_preview_get_area (preview));
  char reason[256];
  gint x, y, width, height, row;
  gsize i;
  guchar *colour, *shown;

  /* Without this the code below would filter from and into NULL buffers. */
  if (!state->have_pixels)
    return;
  gimp_preview_get_position (preview, &x, &y);
  gimp_preview_get_size (preview, &width, &height);
  /* The preview can be larger than what is left of the layer. At x = 60 in a layer 100 pixels
     wide, a width of 64 becomes 40, which keeps the copies below inside the buffers. */
  width = MIN (width, before->width - x);
  height = MIN (height, before->height - y);
  /* The size test comes first, so an empty rectangle never reaches the filter. Nothing has been
     allocated yet, so this return has nothing to free. */
  if (width <= 0 || height <= 0
      || zet_descreen_rows (&image, state->settings->method, (uint32_t) y, (uint32_t) (y + height), state->after,
                            reason, sizeof reason)
             != ZET_DESCREEN_COMPLETED)
    return;

  /* The result buffer has the layer's full row length. The visible columns are packed into rows of
     width pixels, the layout that the blend and the preview area expect. */
  colour = g_malloc ((gsize) width * height * channels);
  for (row = 0; row < height; ++row)
    memcpy (colour + (gsize) row * width * channels,
            state->after + ((gsize) (y + row) * before->width + x) * channels, (gsize) width * channels);
  blend_by_selection (state->drawable_id, before, x, y, width, height, colour);

  /* The preview takes 8-bit pixels of the drawable's type: the alpha is the
   * drawable's own. */
  shown = colour;
  /* Reading the pixels with their alpha and then overwriting just the leading colour bytes leaves
     each alpha byte in place, after 3 colour bytes or 1. */
  if (has_alpha)
    {
      GeglBuffer *buffer = gimp_drawable_get_buffer (state->drawable_id);
      shown = g_malloc ((gsize) width * height * bpp);
      gegl_buffer_get (buffer, GEGL_RECTANGLE (x, y, width, height), 1.0,
                       babl_format_with_space (channels == 3 ? "R'G'B'A u8" : "Y'A u8", before->format), shown,
                       GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      g_object_unref (buffer);
      for (i = 0; i < (gsize) width * height; ++i)
        memcpy (shown + i * bpp, colour + i * channels, channels);
    }
  gimp_preview_area_draw (area, 0, 0, width, height, gimp_drawable_type (state->drawable_id), shown, width * bpp);
  /* Without alpha both names point to the same block, which must be freed only once. */
  if (shown != colour)
    g_free (shown);
  g_free (colour);
}

/* Decides which combo box entries can be picked: a NULL reason means the method can run here, and
   any other answer greys out its entry. */
static gboolean
method_available (gint value, gpointer data)
{
  (void) data;
  return zet_descreen_method_unavailable (value) == NULL;
}

static void
method_changed (GtkWidget *combo, DialogState *state)
{
  gint method;

  /* When no entry is active the call returns FALSE and method is unset, so the earlier choice
     stays. */
  if (gimp_int_combo_box_get_active (GIMP_INT_COMBO_BOX (combo), &method))
    state->settings->method = method;
  gimp_preview_invalidate (GIMP_PREVIEW (state->preview));
}

/* Connected only after the spin button has its first value, so it runs for later changes; its
   range already keeps the number within the limits of the filter. */
static void
dpi_changed (GtkSpinButton *spin, DialogState *state)
{
  state->settings->dpi = gtk_spin_button_get_value_as_int (spin);
  gimp_preview_invalidate (GIMP_PREVIEW (state->preview));
}

/* Blocks until the user answers. The settings passed in supply the first values of both controls,
   so they must be filled before the call. */
gboolean
descreen_dialog (gint32 drawable_id, DescreenSettings *settings)
{
  DialogState state = { drawable_id, settings, { NULL, 0, 0, 0, NULL }, FALSE, NULL, NULL };
  GtkWidget *dialog, *main_vbox, *table, *combo, *spin, *unit_box, *label;
  gchar *error = NULL;
  gboolean confirmed;

  /* Sets up GTK, so it must come before the first widget is made. */
  gimp_ui_init (DESCREEN_BINARY, FALSE);

  /* A failure here does not end the dialog: its message is dropped and only the preview is lost.
     The run after OK reads the layer again and reports its own error. */
  state.have_pixels = filter_pixels_read (drawable_id, &state.before, &error);
  if (state.have_pixels)
    state.after = g_try_malloc0 (MAX ((gsize) state.before.width * state.before.height * state.before.channels, 1));
  /* Covers both a failed read, where the buffer was never requested, and a failed allocation. The
     size above is at least 1 because GLib returns NULL for a request of 0 bytes. */
  if (state.after == NULL)
    state.have_pixels = FALSE;
  g_free (error);

  dialog = gimp_dialog_new ("Descreen", DESCREEN_ROLE, NULL, 0, gimp_standard_help_func, DESCREEN_PROCEDURE,
                            "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, NULL);
  gtk_dialog_set_alternative_button_order (GTK_DIALOG (dialog), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, -1);
  gimp_window_set_transient (GTK_WINDOW (dialog));

  main_vbox = gtk_vbox_new (FALSE, 12);
  gtk_container_set_border_width (GTK_CONTAINER (main_vbox), 12);
  gtk_box_pack_start (GTK_BOX (gtk_dialog_get_content_area (GTK_DIALOG (dialog))), main_vbox, TRUE, TRUE, 0);

  /* Made before the combo box, because connecting that calls method_changed once straight away,
     and the callback invalidates this preview. */
  state.preview = gimp_drawable_preview_new_from_drawable_id (drawable_id);
  gtk_box_pack_start (GTK_BOX (main_vbox), state.preview, TRUE, TRUE, 0);
  g_signal_connect (state.preview, "invalidated", G_CALLBACK (draw_preview), &state);

  table = gtk_table_new (2, 2, FALSE);
  gtk_table_set_col_spacings (GTK_TABLE (table), 6);
  gtk_table_set_row_spacings (GTK_TABLE (table), 6);
  gtk_box_pack_start (GTK_BOX (main_vbox), table, FALSE, FALSE, 0);

  combo = gimp_int_combo_box_new ("Standard filter", ZET_DESCREEN_METHOD_STANDARD, "Adaptive",
                                  ZET_DESCREEN_METHOD_ADAPTIVE, NULL);
  gimp_int_combo_box_set_sensitivity (GIMP_INT_COMBO_BOX (combo), method_available, NULL, NULL);
  gimp_int_combo_box_connect (GIMP_INT_COMBO_BOX (combo), settings->method, G_CALLBACK (method_changed), &state);
  gimp_table_attach_aligned (GTK_TABLE (table), 0, 0, "_Method:", 0.0, 0.5, combo, 1, FALSE);

  unit_box = gtk_hbox_new (FALSE, 6);
  spin = gtk_spin_button_new_with_range (DESCREEN_MIN_DPI, DESCREEN_MAX_DPI, 1);
  gtk_spin_button_set_value (GTK_SPIN_BUTTON (spin), settings->dpi);
  gtk_entry_set_width_chars (GTK_ENTRY (spin), 7);
  g_signal_connect (spin, "value-changed", G_CALLBACK (dpi_changed), &state);
  gtk_box_pack_start (GTK_BOX (unit_box), spin, FALSE, FALSE, 0);
  gtk_box_pack_start (GTK_BOX (unit_box), gtk_label_new ("dpi"), FALSE, FALSE, 0);
  label = gimp_table_attach_aligned (GTK_TABLE (table), 0, 1, "_Resolution:", 0.0, 0.5, unit_box, 1, FALSE);
  gtk_label_set_mnemonic_widget (GTK_LABEL (label), spin);

  gtk_widget_show_all (dialog);
  /* Closing the window or pressing Escape gives another response than OK and so counts as
     cancelling. */
  confirmed = gimp_dialog_run (GIMP_DIALOG (dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy (dialog);

  /* Freed only after the dialog is destroyed, since a late redraw would still use these buffers.
     Both calls accept the NULL left by a failed read. */
  g_free (state.after);
  filter_pixels_free (&state.before);
  return confirmed;
}
