/*
 * Offers the banded descreen filter through a C interface that works on pixel buffers owned by the
 * caller. Both image functions first pass their arguments through Refusal, then wrap source and
 * destination in BorrowedBitmap records and translate the filter's result into an outcome code,
 * with a reason text on failure. One filters the whole image with a thread count and an optional
 * monitor, the other a single range of rows without either. The checks must come first, because
 * the records rely on the channel count and width they have accepted.
 */
#include "DescreenFilter.h"

#include "BandedDescreen.h"
#include "BitmapData.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

namespace
{
// The one place that says which methods run.
const char* UnavailableMethod(int method)
{
    // A null result means that the method can run; Refusal passes any other result on as the
    // reason.
    switch (method)
    {
    case ZET_DESCREEN_METHOD_STANDARD:
    case ZET_DESCREEN_METHOD_ADAPTIVE:
        return nullptr;
    default:
        return "unknown method: 0 is the standard filter, 1 the adaptive method";
    }
}

// The banded filter's settings for a method UnavailableMethod accepted; the
// adaptive method measures the screen itself.
descreen::MethodSettings SettingsOf(int method)
{
    descreen::MethodSettings settings;
    settings.method =
        method == ZET_DESCREEN_METHOD_ADAPTIVE ? descreen::Method::Adaptive : descreen::Method::Standard;
    return settings;
}

// The caller's pixels seen as a bitmap record, which never owns them.
class BorrowedBitmap
{
public:
    BorrowedBitmap(const ZetDescreenImage& image, const unsigned char* pixels)
    {
        m_record.width = image.width;
        m_record.height = image.height;
        // Rows are taken as tightly packed: an RGB image 100 pixels wide has a stride of 300
        // bytes. Refusal has already bounded the width so that this product fits in 32 bits.
        m_record.stride = image.width * image.channels;
        m_record.pixel_format = image.channels == 3 ? FORMAT_RGB : FORMAT_GRAY;
        // The record's pointer is not const because the same class also describes the destination,
        // which the filter writes.
        m_record.pixels = const_cast<unsigned char*>(pixels);
        m_record.resolution = image.dpi;
    }
    // Runs before the destructor of m_record, which therefore no longer finds the caller's pixels.
    ~BorrowedBitmap() { m_record.pixels = nullptr; }
    BorrowedBitmap(const BorrowedBitmap&) = delete;
    BorrowedBitmap& operator=(const BorrowedBitmap&) = delete;

    BitmapData& Record() { return m_record; }

private:
    BitmapData m_record;
};

ZetDescreenOutcome Fail(const std::string& why, char* reason, size_t reason_size)
{
    // A caller may pass no buffer and still gets the failure code; a text too long for the buffer
    // is cut and terminated.
    if (reason != nullptr && reason_size > 0)
        std::snprintf(reason, reason_size, "%s", why.c_str());
    return ZET_DESCREEN_FAILED;
}

// Why the filter cannot take the image or the method, or empty.
std::string Refusal(const ZetDescreenImage* image, int method, const unsigned char* destination)
{
    if (const char* unavailable = UnavailableMethod(method))
        return unavailable;
    // Null pixels are accepted for an image without rows. The test for a null image has to come
    // before the first access to its fields.
    if (image == nullptr || destination == nullptr || (image->pixels == nullptr && image->height > 0))
        return "no image given";
    if (image->channels != 1 && image->channels != 3)
        return "only 8-bit grey (1 channel) and RGB (3 channels) images can be descreened";
    // The channel count is 1 or 3 by now, so the division is defined. For RGB the widest image
    // accepted is 4294967295 / 3 = 1431655765 pixels.
    if (image->width > std::numeric_limits<std::uint32_t>::max() / image->channels)
        return "the image is too wide";
    if (image->dpi == 0)
        return "the resolution must be at least 1 dpi";
    return std::string();
}

ZetDescreenOutcome OutcomeOf(const descreen::BandResult& result, char* reason, size_t reason_size)
{
    switch (result.outcome)
    {
    case descreen::BandOutcome::Completed:
        return ZET_DESCREEN_COMPLETED;
    case descreen::BandOutcome::Cancelled:
        return ZET_DESCREEN_CANCELLED;
    case descreen::BandOutcome::Failed:
        // Leaves the switch for the return below, the one path that hands the filter's reason to
        // the caller.
        break;
    }
    return Fail(result.reason, reason, reason_size);
}
}

extern "C" const char* zet_descreen_method_unavailable(int method)
{
    return UnavailableMethod(method);
}

extern "C" ZetDescreenOutcome zet_descreen_image(const ZetDescreenImage* source, int method, unsigned threads,
                                                 const ZetDescreenMonitor* monitor, unsigned char* destination,
                                                 char* reason, size_t reason_size)
{
    const std::string refusal = Refusal(source, method, destination);
    if (!refusal.empty())
        return Fail(refusal, reason, reason_size);
    try
    {
        BorrowedBitmap input(*source, source->pixels);
        BorrowedBitmap output(*source, destination);
        descreen::BandMonitor band_monitor;
        // The lambdas keep the monitor's pointer, so the caller's structure must stay valid until
        // this function returns. Each callback is optional by itself, and one that is null leaves
        // its member unset.
        if (monitor != nullptr && monitor->stop_requested != nullptr)
            band_monitor.stop_requested = [monitor]() { return monitor->stop_requested(monitor->context) != 0; };
        if (monitor != nullptr && monitor->progress != nullptr)
            band_monitor.progress = [monitor](int percent) { monitor->progress(monitor->context, percent); };
        return OutcomeOf(descreen::DescreenInBands(input.Record(), output.Record(), threads, band_monitor,
                                                   SettingsOf(method)),
                         reason, reason_size);
    }
    catch (const std::bad_alloc&)
    {
        return Fail("not enough memory", reason, reason_size);
    }
}

extern "C" ZetDescreenOutcome zet_descreen_rows(const ZetDescreenImage* source, int method, uint32_t first_row,
                                                uint32_t end_row, unsigned char* destination, char* reason,
                                                size_t reason_size)
{
    std::string refusal = Refusal(source, method, destination);
    // The source may be null when Refusal objects, so its height is read only after the refusal is
    // known to be empty. end_row is exclusive: with 100 rows, 90 to 100 selects the last ten and
    // an end of 101 is refused.
    if (refusal.empty() && (first_row > end_row || end_row > source->height))
        refusal = "the rows lie outside the image";
    if (!refusal.empty())
        return Fail(refusal, reason, reason_size);
    // An empty range succeeds without touching the destination. An image of height 0, which may
    // have null pixels, can get no further than this.
    if (first_row == end_row)
        return ZET_DESCREEN_COMPLETED;
    try
    {
        BorrowedBitmap input(*source, source->pixels);
        // Described with the size of the whole image, not that of the requested range.
        BorrowedBitmap output(*source, destination);
        const std::string unsupported = descreen::UnsupportedLayout(input.Record());
        if (!unsupported.empty())
            return Fail(unsupported, reason, reason_size);
        // There is no monitor here, so the stop flag stays false and the row count is discarded;
        // both exist to satisfy DescreenBand's parameters.
        const std::atomic<bool> never_stop(false);
        std::atomic<std::uint64_t> rows_done(0);
        // Any row range: the overlap that gives the whole-image rows for
        // bands that start and end anywhere.
        const descreen::MethodSettings settings = SettingsOf(method);
        // The overlap and the settings must come from the same method, hence both are taken from
        // one settings object.
        return OutcomeOf(descreen::DescreenBand(input.Record(), output.Record(), {first_row, end_row},
                                                descreen::OverlapOf(settings.method), never_stop, rows_done,
                                                settings),
                         reason, reason_size);
    }
    catch (const std::bad_alloc&)
    {
        return Fail("not enough memory", reason, reason_size);
    }
}
