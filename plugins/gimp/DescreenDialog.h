/* The dialog of an interactive run: method, resolution and a live preview. */
#ifndef GIMP_DESCREEN_DIALOG_H
#define GIMP_DESCREEN_DIALOG_H

#include "DescreenSettings.h"

/* TRUE when the user chose OK; settings then hold the choice. */
gboolean descreen_dialog (gint32 drawable_id, DescreenSettings *settings);

#endif
