/* The GIMP 2.10 procedure plug-in-zet-descreen: registered in query, run
 * interactively through the dialog or with its arguments from scripts. A
 * non-interactive run never touches GTK. */
#include "DescreenDialog.h"
#include "DescreenFilter.h"
#include "DescreenSettings.h"
#include "DrawableDescreen.h"
#include "QuietDebugConsole.h"

#include <libgimp/gimp.h>
#include <math.h>

static void query (void);
static void run (const gchar *name, gint nparams, const GimpParam *param, gint *nreturn_vals,
                 GimpParam **return_vals);

/* The first two entries, for start and exit, are unused. GIMP calls query to learn of the
   procedure and run for each invocation. */
const GimpPlugInInfo PLUG_IN_INFO = { NULL, NULL, query, run };

/* Expands to the program's main function, which hands PLUG_IN_INFO to libgimp. */
MAIN ()

static void
query (void)
{
  /* The order fixes the indexes used on param later: image is 1, drawable 2, method 3 and
     resolution 4. An entry added or moved here needs the same change in settings_of_run and run. */
  static const GimpParamDef arguments[] = {
    { GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }" },
    { GIMP_PDB_IMAGE, "image", "Input image" },
    { GIMP_PDB_DRAWABLE, "drawable", "Input drawable: an RGB or grey layer, with or without alpha" },
    { GIMP_PDB_INT32, "method", "The method { STANDARD (0), ADAPTIVE (1) }" },
    { GIMP_PDB_INT32, "resolution", "The scan's resolution in dpi (1 to 1000000); 0 for the image's own, rounded to whole dpi" },
  };

  /* Offered on indexed images too, so that the refusal says what to do. */
  gimp_install_procedure (
      DESCREEN_PROCEDURE, "Remove the halftone screen from a scan of printed matter",
      "Smooths the dots of the printing screen in a scanned photo or tint and keeps real edges, "
      "text and flat areas as they are. The resolution tells the filter how large the dots are; "
      "by default it is the image's, rounded to whole dpi. A selection limits the change to the "
      "selected pixels, but the filter sees the whole layer, so the selection's edge shows no seam. "
      "The alpha channel is kept exactly. "
      "8-bit perceptual (gamma) RGB and grey layers are filtered as they are. Layers of any other "
      "precision (16 and 32-bit integer, half, float, double, or linear light) are converted to 8-bit "
      "perceptual values for the filter and back: the pixels the filter changes keep only 8 bits of "
      "precision; the pixels it leaves as they were keep their full precision. Indexed images are refused. "
      "Method 0 is the standard filter; method 1, the adaptive method, measures the screen's ruling and angles "
      "per band of the layer and removes it, keeping text, rules and edges as they were scanned.",
      "zet_Descreen", "zet_Descreen", "2026", "_Descreen...", "RGB*, GRAY*, INDEXED*", GIMP_PLUGIN,
      G_N_ELEMENTS (arguments), 0, arguments, NULL);
  gimp_plugin_menu_register (DESCREEN_PROCEDURE, "<Image>/Filters/Enhance");
}

/* The image's resolution in whole dpi: a PNG stores 600 dpi as 599.9988. */
static gint32
image_dpi (gint32 image_id)
{
  /* Should the query fail, these zeros are clamped to the lowest resolution instead of leaving a
     random value. */
  gdouble x_resolution = 0.0, y_resolution = 0.0;

  gimp_image_get_resolution (image_id, &x_resolution, &y_resolution);
  /* Only the horizontal resolution counts. 599.9988 rounds to 600, and 0.3 rounds to 0 and is
     raised to 1. */
  return (gint32) CLAMP (lround (x_resolution), DESCREEN_MIN_DPI, DESCREEN_MAX_DPI);
}

/* The settings of this run, or a message to free in *error. */
static GimpPDBStatusType
settings_of_run (GimpRunMode run_mode, gint nparams, const GimpParam *param, DescreenSettings *settings,
                 gchar **error)
{
  gint32 image_id = param[1].data.d_image;

  switch (run_mode)
    {
    case GIMP_RUN_INTERACTIVE:
      /* Fills the settings from the last interactive run of this session, or leaves the defaults
         when none is stored. The image's resolution is set afterwards, so that the dialog opens
         with this image's dpi and not that of an earlier one. */
      gimp_get_data (DESCREEN_PROCEDURE, settings);
      settings->dpi = image_dpi (image_id);
      /* Keeps the dialog from opening with an entry that its combo box has greyed out. */
      if (zet_descreen_method_unavailable (settings->method) != NULL)
        settings->method = ZET_DESCREEN_METHOD_STANDARD;
      return descreen_dialog (param[2].data.d_drawable, settings) ? GIMP_PDB_SUCCESS : GIMP_PDB_CANCEL;

    case GIMP_RUN_NONINTERACTIVE:
      /* Checked before param[3] and param[4] are read, since a shorter list does not have them. */
      if (nparams != 5)
        {
          *error = g_strdup ("plug-in-zet-descreen takes run-mode, image, drawable, method and resolution.");
          return GIMP_PDB_CALLING_ERROR;
        }
      /* Taken unchecked: descreen_drawable refuses a method that cannot run and supplies the
         message. */
      settings->method = param[3].data.d_int32;
      settings->dpi = param[4].data.d_int32 == 0 ? image_dpi (image_id) : param[4].data.d_int32;
      /* A 0 has been replaced by a clamped value by now, so this catches only what the caller
         wrote, such as -5 or 2000000. */
      if (settings->dpi < DESCREEN_MIN_DPI || settings->dpi > DESCREEN_MAX_DPI)
        {
          *error = g_strdup_printf ("Descreen: the resolution must be 0 (the image's) or 1 to %d dpi, not %d.",
                                    DESCREEN_MAX_DPI, (int) settings->dpi);
          return GIMP_PDB_CALLING_ERROR;
        }
      return GIMP_PDB_SUCCESS;

    case GIMP_RUN_WITH_LAST_VALS:
      /* The reverse order of the interactive case: stored settings replace this dpi, so a repeat
         uses the same numbers as before. The image's own value stays only when nothing is stored. */
      settings->dpi = image_dpi (image_id);
      gimp_get_data (DESCREEN_PROCEDURE, settings);
      return GIMP_PDB_SUCCESS;
    }
  /* Reached only with an unknown run mode; no message is set, so the caller gets the bare status. */
  return GIMP_PDB_CALLING_ERROR;
}

static void
run (const gchar *name, gint nparams, const GimpParam *param, gint *nreturn_vals, GimpParam **return_vals)
{
  /* Static because libgimp reads the values after this function has returned. */
  static GimpParam values[2];
  const GimpRunMode run_mode = param[0].data.d_int32;
  const gint32 drawable_id = param[2].data.d_drawable;
  DescreenSettings settings = { ZET_DESCREEN_METHOD_STANDARD, 0 };
  gchar *error = NULL;
  GimpPDBStatusType status;

  (void) name;
  /* GIMP shows a plug-in's standard error in its console: the engine's
   * diagnostics stay out of it unless OSTREVIK_DEBUG_CONSOLE asks. */
  zet_descreen_keep_debug_console_quiet ();
  /* Must precede the work on the drawable, which uses GEGL buffers and babl formats. */
  gegl_init (NULL, NULL);
  /* The drawable's buffers in its own precision, not reduced to 8 bits. */
  gimp_plugin_enable_precision ();

  /* Refused before any dialog opens. */
  error = drawable_refusal (drawable_id);
  /* A refusal skips settings_of_run, so its message is not overwritten. */
  status = error != NULL ? GIMP_PDB_EXECUTION_ERROR
                         : settings_of_run (run_mode, nparams, param, &settings, &error);

  if (status == GIMP_PDB_SUCCESS)
    switch (descreen_drawable (drawable_id, &settings, &error))
      {
      case DESCREEN_DONE:
        /* Only a dialog run that finished is remembered. Script calls do not alter what the next
           dialog or repeat starts from. */
        if (run_mode == GIMP_RUN_INTERACTIVE)
          gimp_set_data (DESCREEN_PROCEDURE, &settings, sizeof settings);
        if (run_mode != GIMP_RUN_NONINTERACTIVE)
          gimp_displays_flush ();
        break;
      case DESCREEN_STOPPED:
        /* A stop by the user is not an error: no message is set, so only the status is returned. */
        status = GIMP_PDB_CANCEL;
        break;
      case DESCREEN_REFUSED:
        status = GIMP_PDB_EXECUTION_ERROR;
        break;
      }

  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = status;
  *nreturn_vals = 1;
  *return_vals = values;
  if (error != NULL)
    {
      /* GIMP shows the message, and Script-Fu fails with it. */
      values[1].type = GIMP_PDB_STRING;
      /* Not freed here, because libgimp still has to send the string once this function returns. */
      values[1].data.d_string = error;
      *nreturn_vals = 2;
    }
}
