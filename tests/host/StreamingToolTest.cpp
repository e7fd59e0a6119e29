// The descreen tool streams each page from file to file: its rows must be
// those of one engine over the whole page, whatever the thread count, the
// file's strips or tiles and the chunks the pipeline cuts; a file cut short
// or Ctrl-C in the middle of the stream leaves nothing behind.
#include "AdaptiveDescreen.h"
#include "BitmapAllocation.h"
#include "DirectDescreen.h"
#include "HostTestSupport.h"
#include "ImageFile.h"
#include "RawPng.h"
#include "RawTiff.h"
#include "RowStreams.h"
#include "StreamingDescreen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

using hosttest::ProcessResult;
using hosttest::RunProcess;
using hosttest::TemporaryFolder;
using ::testing::HasSubstr;

namespace
{
const char* const THREAD_COUNTS[] = {"1", "2", "3", "7"};

std::string Describe(const ProcessResult& result)
{
    return "exit " + std::to_string(result.exit_status) + "\nstderr:\n" + result.standard_error;
}

imagefiles::LoadedImage Load(const std::string& path, unsigned page = 0)
{
    imagefiles::LoadOptions options;
    options.page = page;
    return imagefiles::LoadImageFile(path, options);
}

// The rows one engine writes over the whole page, as a bitmap.
imagefiles::BitmapPtr DescreenedWhole(const BitmapData& source)
{
    imagefiles::BitmapPtr result = imagefiles::AllocateBitmap(
        source.width, source.height, static_cast<PixelFormat>(source.pixel_format), source.resolution, source.stride);
    const std::vector<unsigned char> rows = hosttest::DescreenDirectly(source);
    std::copy(rows.begin(), rows.end(), result->pixels);
    return result;
}

hosttest::RawTiff TiffOf(const BitmapData& page)
{
    hosttest::RawTiff tiff;
    tiff.width = page.width;
    tiff.height = page.height;
    tiff.samples_per_pixel = page.pixel_format == FORMAT_RGB ? 3 : 1;
    tiff.photometric = page.pixel_format == FORMAT_RGB ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    tiff.resolution = static_cast<float>(page.resolution);
    tiff.data = hosttest::RowBytesOf(page);
    return tiff;
}

// How a test codes a JPEG file with libjpeg itself: by default as JPEG
// files were written before the tool coded them in segments, one encoder
// from top to bottom.
struct JpegCoding
{
    bool progressive = false;
    int quality = imagefiles::DEFAULT_JPEG_QUALITY;
    // The first component's sampling factors, the others' 1 x 1; 0: libjpeg's.
    int h_sampling = 0;
    int v_sampling = 0;
    unsigned restart_interval = 0; // in MCUs; 0: none
};

void SaveJpegCoded(const BitmapData& page, const std::string& path, const JpegCoding& coding)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&info, file);
    info.image_width = page.width;
    info.image_height = page.height;
    info.input_components = page.pixel_format == FORMAT_RGB ? 3 : 1;
    info.in_color_space = page.pixel_format == FORMAT_RGB ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, coding.quality, TRUE);
    if (coding.progressive)
        jpeg_simple_progression(&info);
    if (coding.h_sampling != 0)
    {
        info.comp_info[0].h_samp_factor = coding.h_sampling;
        info.comp_info[0].v_samp_factor = coding.v_sampling;
        for (int c = 1; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    info.restart_interval = coding.restart_interval;
    info.density_unit = 1;
    info.X_density = static_cast<UINT16>(page.resolution);
    info.Y_density = static_cast<UINT16>(page.resolution);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = page.pixels + static_cast<std::size_t>(info.next_scanline) * page.stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

void SavePlainJpeg(const BitmapData& page, const std::string& path, bool progressive = false)
{
    JpegCoding coding;
    coding.progressive = progressive;
    SaveJpegCoded(page, path, coding);
}

// A JPEG file coded by libjpeg with the sampling factors of the first
// component and a restart interval in MCUs; 0: none.
void SaveSampledJpeg(const BitmapData& page, const std::string& path, int h_sampling, int v_sampling,
                     unsigned restart_interval)
{
    JpegCoding coding;
    coding.quality = 90;
    coding.h_sampling = h_sampling;
    coding.v_sampling = v_sampling;
    coding.restart_interval = restart_interval;
    SaveJpegCoded(page, path, coding);
}

// A JPEG file whose restart markers start MCU rows is decoded by several
// threads at once, each from the segments around its rows: the rows are
// those of one decoder from the top, for every sampling (the upsampling of
// 4:2:0 chroma reaches across the segments' edges) and interval. Files
// without such markers are decoded from the top only.
TEST(JpegRowSources, GiveTheRowsOfOneDecoderFromTheTop)
{
    const struct
    {
        const char* name;
        PixelFormat format;
        int h_sampling;
        int v_sampling;
        unsigned mcu_rows; // image rows of an MCU row
        unsigned interval; // in MCU rows, or 0 for an interval that is not whole rows
    } cases[] = {{"grey, every MCU row", FORMAT_GRAY, 1, 1, 8, 1},
                 {"grey, 3 MCU rows", FORMAT_GRAY, 1, 1, 8, 3},
                 {"4:4:4, every MCU row", FORMAT_RGB, 1, 1, 8, 1},
                 {"4:4:4, 5 MCU rows", FORMAT_RGB, 1, 1, 8, 5},
                 {"4:2:2, every MCU row", FORMAT_RGB, 2, 1, 8, 1},
                 {"4:2:2, 2 MCU rows", FORMAT_RGB, 2, 1, 8, 2},
                 {"4:2:0, every MCU row", FORMAT_RGB, 2, 2, 16, 1},
                 {"4:2:0, 9 MCU rows", FORMAT_RGB, 2, 2, 16, 9},
                 {"4:2:0, 4 MCU rows", FORMAT_RGB, 2, 2, 16, 4},
                 {"4:2:0, not at row starts", FORMAT_RGB, 2, 2, 16, 0}};
    TemporaryFolder folder;
    for (const auto& jpeg : cases)
    {
        SCOPED_TRACE(jpeg.name);
        // Odd sizes: a last MCU column and row that are partly outside.
        const std::uint32_t width = 333;
        const std::uint32_t height = 301;
        const imagefiles::BitmapPtr page = hosttest::PatternBitmap(width, height, jpeg.format, 600, 7);
        const unsigned mcu_width = jpeg.format == FORMAT_GRAY ? 8 : 8 * jpeg.h_sampling;
        const unsigned mcus_per_row = (width + mcu_width - 1) / mcu_width;
        const std::string path = folder.File("restarts.jpg");
        SaveSampledJpeg(*page, path, jpeg.h_sampling, jpeg.v_sampling,
                        jpeg.interval == 0 ? mcus_per_row + 1 : jpeg.interval * mcus_per_row);
        const std::vector<unsigned char> expected = hosttest::RowBytesOf(*Load(path).bitmap);

        const std::unique_ptr<imagefiles::PageReader> reader =
            imagefiles::OpenPageReader(path, imagefiles::LoadOptions());
        ASSERT_EQ(reader->RandomAccessRows(), jpeg.interval * jpeg.mcu_rows);
        if (jpeg.interval == 0)
            continue;
        const std::size_t row_bytes = expected.size() / height;
        std::vector<unsigned char> rows(expected.size(), 0x5A);
        // Chunks from the bottom up, cut anywhere, on two sources; single
        // rows at the top, the bottom and either side of a segment's edge.
        const std::unique_ptr<imagefiles::PageRowSource> sources[] = {reader->OpenRowSource(),
                                                                        reader->OpenRowSource()};
        const std::uint32_t chunk = 37;
        unsigned turn = 0;
        for (std::uint32_t end = height; end > 0; end = end > chunk ? end - chunk : 0, ++turn)
        {
            const std::uint32_t first = end > chunk ? end - chunk : 0;
            sources[turn % 2]->ReadRowsAt(first, end - first, rows.data() + first * row_bytes, row_bytes);
        }
        EXPECT_TRUE(rows == expected) << "the chunks differ from the rows decoded from the top";
        const std::uint32_t edge = jpeg.interval * jpeg.mcu_rows;
        for (const std::uint32_t y : {0u, edge - 1, edge, height - 1})
        {
            std::vector<unsigned char> row(row_bytes);
            sources[0]->ReadRowsAt(y, 1, row.data(), row_bytes);
            EXPECT_TRUE(std::equal(row.begin(), row.end(), expected.begin() + y * row_bytes)) << "row " << y;
        }
    }
    // No restart markers, and a progressive file.
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(120, 90, FORMAT_RGB, 600);
    SaveSampledJpeg(*page, folder.File("plain.jpg"), 2, 2, 0);
    SavePlainJpeg(*page, folder.File("progressive.jpg"), true);
    for (const char* name : {"plain.jpg", "progressive.jpg"})
        EXPECT_EQ(imagefiles::OpenPageReader(folder.File(name), imagefiles::LoadOptions())->RandomAccessRows(), 0u)
            << name;
}

struct StreamCase
{
    const char* name;
    const char* output; // the output's name, its extension the format
    // Writes the input from the pages and returns its path in the folder.
    std::function<std::string(const TemporaryFolder&, const std::vector<const BitmapData*>&)> write;
    std::vector<imagefiles::BitmapPtr> pages;
};

std::string SaveAs(const TemporaryFolder& folder, const std::vector<const BitmapData*>& pages, const char* name)
{
    imagefiles::SaveImageFile(folder.File(name), pages, imagefiles::SaveOptions());
    return folder.File(name);
}

std::vector<imagefiles::BitmapPtr> Pages(std::initializer_list<std::tuple<std::uint32_t, std::uint32_t, PixelFormat>> sizes)
{
    std::vector<imagefiles::BitmapPtr> pages;
    unsigned seed = 1;
    for (const auto& size : sizes)
        pages.push_back(hosttest::PatternBitmap(std::get<0>(size), std::get<1>(size), std::get<2>(size), 600, seed++));
    return pages;
}

std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases;
    auto raw_tiff = [](std::uint32_t rows_per_strip, std::uint32_t tile_size, std::uint16_t compression) {
        return [=](const TemporaryFolder& folder, const std::vector<const BitmapData*>& pages) {
            hosttest::RawTiff tiff = TiffOf(*pages.front());
            tiff.rows_per_strip = rows_per_strip;
            tiff.tile_size = tile_size;
            tiff.compression = compression;
            EXPECT_TRUE(hosttest::WriteRawTiff(folder.File("in.tif"), tiff));
            return folder.File("in.tif");
        };
    };
    // PNG pieces hold about a megabyte of rows, so these pages take several.
    cases.push_back({"PngRgb", "out.png", [](auto& f, auto& p) { return SaveAs(f, p, "in.png"); },
                     Pages({{301, 2501, FORMAT_RGB}})});
    cases.push_back({"PngGrey", "out.png", [](auto& f, auto& p) { return SaveAs(f, p, "in.png"); },
                     Pages({{257, 4399, FORMAT_GRAY}})});
    cases.push_back({"JpegRgb", "out.jpg", [](auto& f, auto& p) { return SaveAs(f, p, "in.jpg"); },
                     Pages({{203, 517, FORMAT_RGB}})});
    cases.push_back({"JpegGrey", "out.jpg", [](auto& f, auto& p) { return SaveAs(f, p, "in.jpg"); },
                     Pages({{311, 389, FORMAT_GRAY}})});
    cases.push_back({"TiffStripsRgb", "out.tif", raw_tiff(3, 0, COMPRESSION_NONE), Pages({{1001, 433, FORMAT_RGB}})});
    // Strips of 200 rows against chunks of a few dozen by the thread count:
    // the chunks the workers read grow to hold a strip, and each window
    // decodes the strips its edges cut.
    cases.push_back({"TiffStripsLargerThanTheChunksGrey", "out.tif", raw_tiff(200, 0, COMPRESSION_ADOBE_DEFLATE),
                     Pages({{3001, 801, FORMAT_GRAY}})});
    cases.push_back({"TiffDeflateStripsRgb", "out.tif", raw_tiff(5, 0, COMPRESSION_ADOBE_DEFLATE),
                     Pages({{777, 1299, FORMAT_RGB}})});
    cases.push_back({"TiffTilesRgb", "out.tif", raw_tiff(0, 32, COMPRESSION_NONE), Pages({{419, 301, FORMAT_RGB}})});
    cases.push_back({"TiffPages", "out.tif", [](auto& f, auto& p) { return SaveAs(f, p, "in.tif"); },
                     Pages({{1203, 181, FORMAT_RGB}, {97, 403, FORMAT_GRAY}, {5, 7, FORMAT_RGB}})});
    return cases;
}

class StreamedFiles : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(StreamedFiles, GiveTheRowsOfTheWholePageWithAnyThreadCount)
{
    const StreamCase stream = std::move(StreamCases()[GetParam()]);
    TemporaryFolder folder;
    std::vector<const BitmapData*> pages;
    for (const imagefiles::BitmapPtr& page : stream.pages)
        pages.push_back(page.get());
    const std::string input = stream.write(folder, pages);
    const bool jpeg = std::string(stream.output).find(".jpg") != std::string::npos;
    // The expected output: each page as loaded, descreened whole.
    std::vector<imagefiles::BitmapPtr> expected;
    for (unsigned page = 0; page < pages.size(); ++page)
        expected.push_back(DescreenedWhole(*Load(input, page).bitmap));
    std::string expected_jpeg;
    if (jpeg)
    {
        imagefiles::SaveImageFile(folder.File("expected.jpg"), {expected.front().get()}, imagefiles::SaveOptions());
        expected_jpeg = hosttest::ReadFileText(folder.File("expected.jpg"));
        // Coded in segments, the page decodes to what one encoder gives.
        SavePlainJpeg(*expected.front(), folder.File("plain.jpg"));
        EXPECT_TRUE(hosttest::RowBytesOf(*Load(folder.File("expected.jpg")).bitmap) ==
                    hosttest::RowBytesOf(*Load(folder.File("plain.jpg")).bitmap))
            << "the segments decode differently from one encoder's file";
    }
    for (const char* threads : THREAD_COUNTS)
    {
        SCOPED_TRACE(std::string(threads) + " threads");
        const std::string output = folder.File(std::string(threads) + stream.output);
        const ProcessResult result = RunProcess({DESCREEN_PROGRAM, "-q", "--threads", threads, "-o", output, input});
        ASSERT_EQ(result.exit_status, 0) << Describe(result);
        if (jpeg)
        {
            EXPECT_TRUE(hosttest::ReadFileText(output) == expected_jpeg) << "the JPEG file differs";
            continue;
        }
        ASSERT_EQ(Load(output).page_count, pages.size());
        for (unsigned page = 0; page < pages.size(); ++page)
        {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            const imagefiles::LoadedImage written = Load(output, page);
            EXPECT_EQ(written.bitmap->width, expected[page]->width);
            EXPECT_EQ(written.bitmap->height, expected[page]->height);
            EXPECT_TRUE(hosttest::RowBytesOf(*written.bitmap) == hosttest::RowBytesOf(*expected[page]))
                << "the rows differ from the whole page's";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StreamedFiles, ::testing::Range<std::size_t>(0, StreamCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(StreamCases()[info.param].name);
                         });

// A smooth picture through a clustered-dot screen at 45 degrees, each pixel
// the ink of a 4 x 4 block of device dots: the screen the adaptive method
// measures and removes. Its ruling changes every 100 rows (150, 200 and 120
// lines per inch at 600 dpi), so that what the method measures on its grid
// depends on where the grid lies.
imagefiles::BitmapPtr ScreenedBitmap(std::uint32_t width, std::uint32_t height, PixelFormat format)
{
    imagefiles::BitmapPtr bitmap = imagefiles::AllocateBitmap(width, height, format, 600);
    const unsigned channels = format == FORMAT_RGB ? 3 : 1;
    const double pi = 3.14159265358979323846;
    const double periods[] = {16.0, 12.0, 20.0}; // device dots per screen line
    for (std::uint32_t y = 0; y < height; ++y)
    {
        const double period = periods[y / 100 % 3];
        for (std::uint32_t x = 0; x < width; ++x)
            for (unsigned c = 0; c < channels; ++c)
            {
                const double tone = 0.5 + 0.4 * std::sin(x / (37.0 + 11 * c)) * std::cos(y / (53.0 + 7 * c));
                unsigned ink = 0;
                for (unsigned dy = 0; dy < 4; ++dy)
                    for (unsigned dx = 0; dx < 4; ++dx)
                    {
                        const double u = (4.0 * x + dx + 4.0 * y + dy) / std::sqrt(2.0);
                        const double v = (4.0 * x + dx - 4.0 * y - dy) / std::sqrt(2.0);
                        const double spot = (std::cos(2 * pi * u / period) + std::cos(2 * pi * v / period)) / 4 + 0.5;
                        ink += spot < tone ? 1 : 0;
                    }
                bitmap->pixels[y * bitmap->stride + x * channels + c] =
                    static_cast<unsigned char>(255 - ink * 255 / 16);
            }
    }
    return bitmap;
}

// The adaptive method streams in chunks on its analysis grid where the
// encoder's pieces allow it, and in chunks cut anywhere with its full
// overlap where they do not; either way its rows are those of its engine
// over the whole page.
TEST(StreamedAdaptiveFiles, GiveTheRowsOfTheWholeImageFilter)
{
    const struct
    {
        const char* name;
        std::uint32_t width, height;
        PixelFormat format;
        const char* input;
        const char* output;
    } cases[] = {
        // TIFF strips of 160 rows: chunks of 640, on the grid but no multiple of 128 pieces.
        {"TiffStripsOfFiveCellsRgb", 546, 1501, FORMAT_RGB, "in.tif", "out.tif"},
        // PNG pieces of 1159 rows, whose multiples of 128 are too long: unaligned chunks.
        {"PngPiecesOffTheGridRgb", 301, 2501, FORMAT_RGB, "in.png", "out.png"},
        // Strips of 239 rows, longer than the page.
        {"TiffStripsGreyShortPage", 1093, 203, FORMAT_GRAY, "in.tif", "out.tif"},
        // An A5 page's width: on 9 threads fewer chunks are in flight than
        // threads ask for, and fewer workers read and filter them.
        {"TiffStripsWideRgb", 3500, 901, FORMAT_RGB, "in.tif", "out.tif"},
    };
    for (const auto& layout : cases)
    {
        SCOPED_TRACE(layout.name);
        TemporaryFolder folder;
        const imagefiles::BitmapPtr page = ScreenedBitmap(layout.width, layout.height, layout.format);
        hosttest::RawTiff strips = TiffOf(*page);
        strips.rows_per_strip = 5;
        if (std::string(layout.input) == "in.tif")
            ASSERT_TRUE(hosttest::WriteRawTiff(folder.File(layout.input), strips));
        else
            imagefiles::SaveImageFile(folder.File(layout.input), {page.get()}, imagefiles::SaveOptions());
        const imagefiles::BitmapPtr source = Load(folder.File(layout.input)).bitmap;
        imagefiles::BitmapPtr expected = imagefiles::AllocateBitmap(
            source->width, source->height, static_cast<PixelFormat>(source->pixel_format), source->resolution,
            source->stride);
        descreen::MethodSettings adaptive;
        adaptive.method = descreen::Method::Adaptive;
        ASSERT_EQ(descreen::DescreenInBands(*source, *expected, 1, {}, adaptive).outcome,
                  descreen::BandOutcome::Completed);
        for (const char* threads : {"1", "3", "9"})
        {
            SCOPED_TRACE(std::string(threads) + " threads");
            const std::string output = folder.File(std::string(threads) + layout.output);
            const ProcessResult result = RunProcess(
                {DESCREEN_PROGRAM, "-q", "--method", "adaptive", "--threads", threads, "-o", output,
                 folder.File(layout.input)});
            ASSERT_EQ(result.exit_status, 0) << Describe(result);
            EXPECT_TRUE(hosttest::RowBytesOf(*Load(output).bitmap) == hosttest::RowBytesOf(*expected))
                << "the rows differ from the whole image's";
        }
    }
}

// The chunks' fresh lines follow one another down the page, each window
// lies in the blocks from its first one to its own, the chunks are whole
// pieces, and where the grid and the pieces meet within a chunk's reach the
// chunks start on the grid with the grid's overlap.
TEST(StreamedChunks, AreWholePiecesAndStartOnTheMethodsGrid)
{
    const struct
    {
        descreen::Method method;
        std::uint32_t piece_rows;
        bool on_grid; // else cut anywhere with the method's full overlap
    } cases[] = {{descreen::Method::Adaptive, 1, true},    {descreen::Method::Adaptive, 24, true},
                 {descreen::Method::Adaptive, 160, true},  {descreen::Method::Adaptive, 256, true},
                 {descreen::Method::Adaptive, 99, false},  {descreen::Method::Adaptive, 1159, false},
                 {descreen::Method::Standard, 1, true},    {descreen::Method::Standard, 99, true}};
    for (const auto& plan_case : cases)
        for (const std::uint32_t height : {1u, 127u, 128u, 1501u, 5000u})
            for (const unsigned threads : {1u, 3u, 15u})
            {
                SCOPED_TRACE("method " + std::to_string(static_cast<int>(plan_case.method)) + ", pieces of " +
                             std::to_string(plan_case.piece_rows) + ", height " + std::to_string(height) + ", " +
                             std::to_string(threads) + " threads");
                imagefiles::PageHeader page;
                page.width = 3500;
                page.height = height;
                page.format = FORMAT_RGB;
                const descreen::ChunkPlan plan =
                    descreen::PlanChunks(page, 10500, threads, plan_case.method, plan_case.piece_rows);
                const descreen::BandGrid grid = descreen::GridOf(plan_case.method);
                const descreen::BandOverlap overlap =
                    plan_case.on_grid ? grid.overlap : descreen::OverlapOf(plan_case.method);
                EXPECT_EQ(plan.overlap.above, overlap.above);
                EXPECT_EQ(plan.overlap.below, overlap.below);
                ASSERT_GE(plan.count, 1u);
                if (plan.count > 1)
                {
                    EXPECT_EQ(plan.rows % plan_case.piece_rows, 0u);
                }
                EXPECT_EQ(plan.BandOf(plan.count - 1).end, height);
                for (std::uint32_t chunk = 0; chunk < plan.count; ++chunk)
                {
                    const descreen::Band band = plan.BandOf(chunk);
                    EXPECT_LT(band.first, band.end);
                    if (plan_case.on_grid)
                    {
                        EXPECT_EQ(band.first % grid.rows, 0u) << "chunk " << chunk;
                    }
                    const descreen::Band fresh = plan.FreshLines(chunk);
                    EXPECT_EQ(fresh.first, chunk == 0 ? 0u : plan.FreshLines(chunk - 1).end) << "chunk " << chunk;
                    EXPECT_EQ(fresh.end, plan.EndLine(chunk)) << "chunk " << chunk;
                    const std::uint32_t first_block = plan.FirstBlock(chunk);
                    ASSERT_LE(first_block, chunk);
                    EXPECT_LE(plan.FreshLines(first_block).first, plan.FirstLine(chunk)) << "chunk " << chunk;
                    if (first_block > 0)
                    {
                        EXPECT_LE(plan.FreshLines(first_block - 1).end, plan.FirstLine(chunk)) << "chunk " << chunk;
                    }
                }
            }
}

// The plan keeps the adaptive chunks in flight within its budget by what it
// counts per engine; an engine that grew past that count would take the
// process past it unnoticed.
TEST(StreamedChunks, CountTheAdaptiveEnginesAsTheyHoldMemory)
{
    const double pi = std::acos(-1.0);
    for (const unsigned channels : {1u, 3u})
        for (const unsigned width : {3500u, 4961u})
        {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(width) + " pixels");
            // A 45-degree screen of 8 pixels a cell at 600 dpi, the rows kept by the caller.
            const unsigned height = 640;
            const std::size_t stride = static_cast<std::size_t>(width) * channels;
            std::vector<unsigned char> source(stride * height);
            for (std::size_t i = 0; i < source.size(); ++i)
            {
                const std::size_t x = (i % stride) / channels;
                const std::size_t y = i / stride;
                source[i] = static_cast<unsigned char>(128 + 100 * std::cos(x * pi / 4) * std::cos(y * pi / 4));
            }
            std::vector<unsigned char> output(source.size());
            CImageAdaptiveDescreen engine;
            engine.Create(600, 1);
            engine.SetSourceKept(true);
            unsigned long written = engine.Apply(width, height, channels * 8, source.data(),
                                                 CImageAdaptiveDescreen::FIRST_STRIP, output.data());
            written += engine.Apply(width, 0, channels * 8, nullptr, CImageAdaptiveDescreen::LAST_STRIP,
                                    output.data() + written);
            ASSERT_EQ(written, output.size());
            const double counted = static_cast<double>(descreen::AdaptiveEngineBytes(width, stride));
            EXPECT_LE(static_cast<double>(engine.WorkingBytes()), 1.1 * counted);
            // Counting far more than an engine holds would leave cores idle for nothing.
            EXPECT_GE(static_cast<double>(engine.WorkingBytes()), 0.75 * counted);
        }
}

std::uint16_t TiffCompressionOf(const std::string& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    std::uint16_t compression = 0;
    if (tiff)
    {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tiff);
    }
    return compression;
}

// A JPEG output is compared with the whole page descreened and coded the same way.
void ExpectRowsOfTheWholePage(const std::string& input, const std::string& output)
{
    imagefiles::BitmapPtr expected = DescreenedWhole(*Load(input).bitmap);
    if (output.compare(output.size() - 4, 4, ".jpg") == 0)
    {
        imagefiles::SaveImageFile(output + ".expected.jpg", {expected.get()}, imagefiles::SaveOptions());
        expected = Load(output + ".expected.jpg").bitmap;
    }
    EXPECT_TRUE(hosttest::RowBytesOf(*Load(output).bitmap) == hosttest::RowBytesOf(*expected))
        << output << " differs from the whole page descreened";
}

TEST(StreamedCompression, KeepsTheInputsTiffCompressionOrTakesTheOneAskedFor)
{
    TemporaryFolder folder;
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(613, 207, FORMAT_RGB, 600);
    imagefiles::SaveOptions lzw;
    lzw.tiff_compression = imagefiles::TiffCompression::Lzw;
    imagefiles::SaveImageFile(folder.File("in.tif"), {page.get()}, lzw);

    struct
    {
        const char* option; // null: the default
        std::uint16_t expected;
    } cases[] = {{nullptr, COMPRESSION_LZW},      {"none", COMPRESSION_NONE},
                 {"deflate", COMPRESSION_ADOBE_DEFLATE}, {"lzw", COMPRESSION_LZW},
                 {"packbits", COMPRESSION_PACKBITS}, {"zstd", COMPRESSION_ZSTD}};
    for (const auto& compression : cases)
    {
        const std::string name = compression.option ? compression.option : "default";
        SCOPED_TRACE(name);
        if (compression.expected == COMPRESSION_ZSTD && !TIFFIsCODECConfigured(COMPRESSION_ZSTD))
            continue;
        std::vector<std::string> command = {DESCREEN_PROGRAM, "-q", "-o", folder.File(name + ".tif"),
                                            folder.File("in.tif")};
        if (compression.option)
            command.insert(command.end(), {"--compression", compression.option});
        const ProcessResult result = RunProcess(command);
        ASSERT_EQ(result.exit_status, 0) << Describe(result);
        EXPECT_EQ(TiffCompressionOf(folder.File(name + ".tif")), compression.expected);
        ExpectRowsOfTheWholePage(folder.File("in.tif"), folder.File(name + ".tif"));
    }

    imagefiles::SaveImageFile(folder.File("in.png"), {page.get()}, imagefiles::SaveOptions());
    for (const char* level : {"0", "9"})
    {
        const std::string output = folder.File(std::string("level") + level + ".png");
        const ProcessResult result =
            RunProcess({DESCREEN_PROGRAM, "-q", "--compression", level, "-o", output, folder.File("in.png")});
        ASSERT_EQ(result.exit_status, 0) << Describe(result);
        ExpectRowsOfTheWholePage(folder.File("in.png"), output);
    }
    const ProcessResult refused =
        RunProcess({DESCREEN_PROGRAM, "--compression", "jpeg", "-o", folder.File("x.tif"), folder.File("in.tif")});
    EXPECT_EQ(refused.exit_status, 2) << Describe(refused);
    EXPECT_THAT(refused.standard_error, HasSubstr("--compression takes"));
    EXPECT_FALSE(hosttest::FileExists(folder.File("x.tif")));
}

TEST(StreamedFormats, SayWithVerboseWhenTheDecoderHoldsTheWholePage)
{
    TemporaryFolder folder;
    hosttest::RawPng interlaced;
    interlaced.width = 67;
    interlaced.height = 45;
    interlaced.interlaced = true;
    interlaced.rows = hosttest::RowBytesOf(*hosttest::PatternBitmap(67, 45, FORMAT_GRAY, 300));
    ASSERT_TRUE(hosttest::WriteRawPng(folder.File("interlaced.png"), interlaced));
    hosttest::RawTiff single_strip = TiffOf(*hosttest::PatternBitmap(71, 38, FORMAT_RGB, 600));
    single_strip.rows_per_strip = 38;
    ASSERT_TRUE(hosttest::WriteRawTiff(folder.File("single.tif"), single_strip));
    SavePlainJpeg(*hosttest::PatternBitmap(83, 61, FORMAT_RGB, 600), folder.File("progressive.jpg"), true);

    const struct
    {
        const char* input;
        const char* reason;
    } cases[] = {{"interlaced.png", "the PNG file is interlaced"},
                 {"single.tif", "the TIFF page is stored in a single strip"},
                 {"progressive.jpg", "the JPEG file is progressive"}};
    for (const auto& whole : cases)
    {
        SCOPED_TRACE(whole.input);
        const std::string input = folder.File(whole.input);
        const std::string output = folder.File(std::string("out-") + whole.input);
        const ProcessResult verbose = RunProcess({DESCREEN_PROGRAM, "-q", "--verbose", "-o", output, input});
        ASSERT_EQ(verbose.exit_status, 0) << Describe(verbose);
        EXPECT_THAT(verbose.standard_error, HasSubstr(input + ": " + whole.reason + ", so the decoder holds"));
        ExpectRowsOfTheWholePage(input, output);
        const ProcessResult quiet = RunProcess({DESCREEN_PROGRAM, "-q", "-o", output, input});
        ASSERT_EQ(quiet.exit_status, 0) << Describe(quiet);
        EXPECT_THAT(quiet.standard_error, ::testing::Not(HasSubstr(whole.reason)));
    }
}

// A TIFF file in Deflate strips of a few rows, which the workers read themselves.
void SaveInSmallStrips(const BitmapData& page, const std::string& path, std::uint32_t rows_per_strip)
{
    hosttest::RawTiff strips = TiffOf(page);
    strips.rows_per_strip = rows_per_strip;
    strips.compression = COMPRESSION_ADOBE_DEFLATE;
    ASSERT_TRUE(hosttest::WriteRawTiff(path, strips));
}

TEST(StreamedFormats, AFileCutShortOrCorruptMidStreamFailsAndLeavesNothing)
{
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(301, 2501, FORMAT_RGB, 600);
    // The TIFF in small strips is read by the workers themselves.
    for (const char* name : {"cut.png", "cut.jpg", "corrupt.tif", "corrupt-small-strips.tif"})
    {
        SCOPED_TRACE(name);
        TemporaryFolder inputs;
        TemporaryFolder outputs;
        const std::string input = inputs.File(name);
        if (std::string(name).find("small-strips") != std::string::npos)
            SaveInSmallStrips(*page, input, 4);
        else
            imagefiles::SaveImageFile(input, {page.get()}, imagefiles::SaveOptions());
        std::string whole = hosttest::ReadFileText(input);
        // A TIFF's directory follows its strips: a file cut short would not
        // open, so strips in the middle are overwritten instead.
        if (std::string(name).find(".tif") != std::string::npos)
            std::fill(whole.begin() + whole.size() * 2 / 5, whole.begin() + whole.size() * 3 / 5, '\xFF');
        else
            whole.resize(whole.size() * 3 / 5);
        hosttest::WriteFileText(input, whole);
        const ProcessResult result = RunProcess({DESCREEN_PROGRAM, "--threads", "3", "--out-dir", outputs.Path(), input});
        EXPECT_EQ(result.exit_status, 1) << Describe(result);
        EXPECT_THAT(result.standard_error, HasSubstr("cannot load '" + input + "'"));
        EXPECT_THAT(result.standard_error, HasSubstr("truncated"));
        EXPECT_TRUE(outputs.Entries().empty());
    }
}

TEST(StreamedFormats, CtrlCMidStreamExitsWith130AndLeavesNothing)
{
    // Large enough that the threads take about a second over it; the TIFF
    // in small strips and the JPEG (with restart markers) are read by the
    // workers themselves.
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(3000, 6000, FORMAT_RGB, 600);
    const struct
    {
        const char* input;
        const char* threads;
    } cases[] = {{"large.png", "1"}, {"large-small-strips.tif", "2"}, {"large.jpg", "2"}};
    for (const auto& interrupted : cases)
    {
        SCOPED_TRACE(interrupted.input);
        TemporaryFolder inputs;
        TemporaryFolder outputs;
        const std::string input = inputs.File(interrupted.input);
        if (std::string(interrupted.input).find(".tif") != std::string::npos)
            SaveInSmallStrips(*page, input, 2);
        else
            imagefiles::SaveImageFile(input, {page.get()}, imagefiles::SaveOptions());
        hosttest::ChildProcess child({DESCREEN_PROGRAM, "--threads", interrupted.threads, "--out-dir",
                                      outputs.Path(), input},
                                     inputs.File("errors"));
        // The first progress line comes once the output is open and rows flow.
        ASSERT_TRUE(child.WaitForError("Descreen: 0%", 60000)) << hosttest::ReadFileText(inputs.File("errors"));
        kill(child.Id(), SIGINT);
        EXPECT_EQ(child.Wait(), 130) << hosttest::ReadFileText(inputs.File("errors"));
        EXPECT_THAT(hosttest::ReadFileText(inputs.File("errors")), HasSubstr("interrupted"));
        EXPECT_TRUE(outputs.Entries().empty());
    }
}
}
