/* The banded descreen filter for C callers (the GIMP plug-in).
 *
 * Images are 8-bit grey (1 channel) or 8-bit RGB (3 channels), rows of
 * width * channels bytes without padding, top row first. The output is byte
 * for byte the descreen tool's for the same pixels and resolution. Calls
 * return ZET_DESCREEN_FAILED with a sentence in reason (when reason_size > 0)
 * for images or methods the filter cannot take.
 */
#ifndef HOST_CFILTER_DESCREEN_FILTER_H
#define HOST_CFILTER_DESCREEN_FILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum
{
  ZET_DESCREEN_METHOD_STANDARD = 0,
  ZET_DESCREEN_METHOD_ADAPTIVE = 1
} ZetDescreenMethod;

typedef enum
{
  ZET_DESCREEN_COMPLETED = 0,
  ZET_DESCREEN_CANCELLED = 1,
  ZET_DESCREEN_FAILED = 2
} ZetDescreenOutcome;

typedef struct
{
  const unsigned char *pixels;
  uint32_t width;
  uint32_t height;
  unsigned channels;
  unsigned dpi;
} ZetDescreenImage;

/* Both callbacks may be NULL; they run on the calling thread. */
typedef struct
{
  /* Polled every few milliseconds; non-zero stops the filter. */
  int (*stop_requested) (void *context);
  /* The percentage of rows written, each time it grows. */
  void (*progress) (void *context, int percent);
  void *context;
} ZetDescreenMonitor;

/* NULL when the method can run in this build, else why it cannot. */
const char *zet_descreen_method_unavailable (int method);

/* The whole image into destination (same size) on up to threads threads. */
ZetDescreenOutcome zet_descreen_image (const ZetDescreenImage *source, int method, unsigned threads,
                                       const ZetDescreenMonitor *monitor, unsigned char *destination,
                                       char *reason, size_t reason_size);

/* Only rows first_row .. end_row - 1 of destination (the whole image's size),
 * exactly as zet_descreen_image writes them, on the calling thread: the
 * filter reads the source lines around them that those rows depend on. */
ZetDescreenOutcome zet_descreen_rows (const ZetDescreenImage *source, int method, uint32_t first_row,
                                      uint32_t end_row, unsigned char *destination, char *reason,
                                      size_t reason_size);

#ifdef __cplusplus
}
#endif

#endif
