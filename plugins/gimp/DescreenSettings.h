/* What a run of the GIMP plug-in needs to know, shared by the procedure,
 * the dialog and the filter of the drawable. */
#ifndef GIMP_DESCREEN_SETTINGS_H
#define GIMP_DESCREEN_SETTINGS_H

#include <glib.h>

#define DESCREEN_PROCEDURE "plug-in-zet-descreen"
#define DESCREEN_BINARY "zet-descreen"
#define DESCREEN_ROLE "zet-descreen"

/* The resolutions the filter takes, in dpi. */
#define DESCREEN_MIN_DPI 1
#define DESCREEN_MAX_DPI 1000000

typedef struct
{
  gint32 method; /* a ZetDescreenMethod */
  gint32 dpi;
} DescreenSettings;

#endif
