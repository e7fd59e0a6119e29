// TIFF, PNG and JPEG files in and out of bitmap records.
#include "HostTestSupport.h"
#include "ImageFile.h"
#include "RawPng.h"
#include "RawTiff.h"
#include "Resolution.h"
#include "RowStreams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <functional>

using hosttest::RawTiff;
using hosttest::TemporaryFolder;
using imagefiles::ImageFileError;
using imagefiles::LoadImageFile;
using imagefiles::LoadOptions;
using imagefiles::SaveImageFile;
using imagefiles::SaveOptions;
using ::testing::HasSubstr;

namespace
{
// Wraps the one page in the page list SaveImageFile expects. Errors are not caught here, so tests
// can use this call directly inside EXPECT_THROW.
void Save(const std::string& path, const BitmapData& page, const SaveOptions& options = SaveOptions())
{
    SaveImageFile(path, {&page}, options);
}

// The error text of a load that must fail.
std::string LoadError(const std::string& path, const LoadOptions& options = LoadOptions())
{
    // Just ImageFileError is turned into text. An exception of another type leaves the helper and
    // fails the test, so the type of the error is checked along with its wording.
    try
    {
        LoadImageFile(path, options);
    }
    catch (const ImageFileError& error)
    {
        return error.what();
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so a string must still be
    // returned for the caller's matcher.
    ADD_FAILURE() << "loading " << path << " succeeded";
    return std::string();
}

// Takes the whole page list, unlike Save, so that refusals of several pages in one file can be
// tested too.
std::string SaveError(const std::string& path, const std::vector<const BitmapData*>& pages,
                      const SaveOptions& options = SaveOptions())
{
    try
    {
        SaveImageFile(path, pages, options);
    }
    catch (const ImageFileError& error)
    {
        return error.what();
    }
    ADD_FAILURE() << "saving " << path << " succeeded";
    return std::string();
}

// Mean absolute difference per byte, on the scale 0 to 255. The loop runs over the size of a, so b
// must be at least as long. The bytes are promoted to int before the subtraction, so 3 - 5 gives
// -2 and then 2 instead of wrapping round.
double MeanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return a.empty() ? 0.0 : sum / static_cast<double>(a.size());
}
}

TEST(ResolutionConversion, RoundsToTheNearestDpi)
{
    // PNG stores 600, 300 and 200 dpi as these pixels per metre; truncation would give 599, 299 and 199.
    EXPECT_EQ(imagefiles::DpiFromPerMetre(23622), 600u);
    // 11811 * 0.0254 is 299.9994 and 7874 * 0.0254 is 199.9996, both just below the whole number.
    EXPECT_EQ(imagefiles::DpiFromPerMetre(11811), 300u);
    EXPECT_EQ(imagefiles::DpiFromPerMetre(7874), 200u);
    // 236.22 * 2.54 is 599.9988, which rounds up like the metre values.
    EXPECT_EQ(imagefiles::DpiFromPerCentimetre(236.22), 600u);
    EXPECT_EQ(imagefiles::DpiFromPerInch(599.5), 600u);
    // The other direction rounds as well: 600 / 0.0254 is 23622.05, stored as 23622, which the
    // first check above turns back into 600.
    EXPECT_EQ(imagefiles::PerMetreFromDpi(600), 23622u);
    // Zero, negative values and values too large for the 32-bit result all give 0 instead of a
    // converted number.
    EXPECT_EQ(imagefiles::DpiFromPerInch(0.0), 0u);
    EXPECT_EQ(imagefiles::DpiFromPerInch(-300.0), 0u);
    EXPECT_EQ(imagefiles::DpiFromPerMetre(1e30), 0u);
}

TEST(ImageFileRoundTrip, KeepsSizeFormatPixelsAndResolution)
{
    TemporaryFolder folder;
    const char* extensions[] = {"tif", "png", "jpg"};
    const PixelFormat formats[] = {FORMAT_RGB, FORMAT_GRAY};
    const std::uint32_t resolutions[] = {72, 200, 300, 600, 1200, 2400};
    for (const char* extension : extensions)
        for (PixelFormat format : formats)
            for (std::uint32_t dpi : resolutions)
            {
                // The trace names the combination in each failure message, as the same checks run
                // for 36 of them.
                SCOPED_TRACE(std::string(extension) + " format " + std::to_string(format) + " at " +
                             std::to_string(dpi) + " dpi");
                // An odd width, so that rows carry padding.
                const imagefiles::BitmapPtr original = hosttest::PatternBitmap(13, 9, format, dpi);
                const std::string path = folder.File("image." + std::string(extension));
                Save(path, *original);
                const imagefiles::LoadedImage loaded = LoadImageFile(path, LoadOptions());
                // An assertion, because the lines below dereference the bitmap.
                ASSERT_TRUE(loaded.bitmap);
                EXPECT_EQ(loaded.bitmap->width, 13u);
                EXPECT_EQ(loaded.bitmap->height, 9u);
                EXPECT_EQ(loaded.bitmap->pixel_format, format);
                // Rows are padded to a multiple of four bytes: 13 RGB pixels take 39 bytes and
                // become 40, 13 grey ones become 16.
                EXPECT_EQ(loaded.bitmap->stride, format == FORMAT_RGB ? 40u : 16u);
                EXPECT_EQ(loaded.bitmap->resolution, dpi);
                EXPECT_TRUE(loaded.resolution_from_file);
                EXPECT_TRUE(loaded.warnings.empty());
                // JPEG is lossy, so its pixels may differ by a mean of less than 3 levels. TIFF
                // and PNG must return the exact bytes. RowBytesOf leaves out the padding, whose
                // content is not compared.
                if (std::strcmp(extension, "jpg") == 0)
                    EXPECT_LT(MeanDifference(hosttest::RowBytesOf(*loaded.bitmap), hosttest::RowBytesOf(*original)),
                              3.0);
                else
                    EXPECT_EQ(hosttest::RowBytesOf(*loaded.bitmap), hosttest::RowBytesOf(*original));
            }
}

// The fast PNG is compressed in pieces of about 1 MiB on several threads;
// these pages span several pieces. The reader checks every chunk's CRC and
// the stream's checksum.
TEST(ImageFileCoding, FastAndSmallestFilesHoldTheSamePixels)
{
    TemporaryFolder folder;
    for (const char* extension : {"png", "tif"})
        for (PixelFormat format : {FORMAT_RGB, FORMAT_GRAY})
        {
            SCOPED_TRACE(std::string(extension) + " format " + std::to_string(format));
            // The profile's colour space has to match the page, since a mismatch is refused when a
            // PNG is saved.
            const imagefiles::IccProfile profile = hosttest::SmallIccProfile(format == FORMAT_RGB ? "RGB " : "GRAY");
            // 1601 * 937 pixels are 1,500,137 bytes in grey and 4,500,411 in RGB, so both formats
            // exceed one piece.
            const imagefiles::BitmapPtr original = hosttest::PatternBitmap(1601, 937, format, 600);
            std::uintmax_t sizes[2] = {0, 0};
            for (bool smallest : {false, true})
            {
                SaveOptions options;
                options.smallest_file = smallest;
                options.icc_profile = profile;
                const std::string path = folder.File(std::string(smallest ? "small." : "fast.") + extension);
                Save(path, *original, options);
                // The bool serves as the index: sizes[0] holds the fast file and sizes[1] the
                // smallest one.
                sizes[smallest] = std::filesystem::file_size(path);
                const imagefiles::LoadedImage loaded = LoadImageFile(path, LoadOptions());
                EXPECT_EQ(loaded.bitmap->resolution, 600u);
                EXPECT_EQ(loaded.icc_profile, profile);
                EXPECT_EQ(hosttest::RowBytesOf(*loaded.bitmap), hosttest::RowBytesOf(*original));
            }
            // Strictly smaller, so the test also fails if the option has no effect on the size.
            EXPECT_LT(sizes[1], sizes[0]);
        }
}

// A profile of the wrong colour space is refused whichever way the PNG is written.
TEST(ImageFileCoding, APngProfileMustFitThePage)
{
    TemporaryFolder folder;
    const imagefiles::BitmapPtr grey = hosttest::PatternBitmap(40, 30, FORMAT_GRAY, 300);
    for (bool smallest : {false, true})
    {
        SCOPED_TRACE(smallest ? "smallest" : "fast");
        SaveOptions options;
        options.smallest_file = smallest;
        options.icc_profile = hosttest::SmallIccProfile("RGB ");
        EXPECT_THROW(Save(folder.File("grey.png"), *grey, options), ImageFileError);
        // The refused save must not leave a partial or temporary file. Both passes use the same
        // folder, so a leftover of the first would also show in the second.
        EXPECT_TRUE(folder.Entries().empty());
    }
}

TEST(ImageFileResolution, TiffInCentimetresIsConverted)
{
    TemporaryFolder folder;
    RawTiff tiff;
    tiff.data.assign(tiff.width * tiff.height, 100);
    // 236.22 pixels per centimetre are 599.9988 per inch, so the loader must both convert the unit
    // and round to reach 600.
    tiff.resolution = 236.22f;
    tiff.resolution_unit = RESUNIT_CENTIMETER;
    ASSERT_TRUE(hosttest::WriteRawTiff(folder.File("cm.tif"), tiff));
    EXPECT_EQ(LoadImageFile(folder.File("cm.tif"), LoadOptions()).bitmap->resolution, 600u);
}

TEST(ImageFileResolution, MissingResolutionIsAssumedWithAWarningAndAGivenOneWins)
{
    TemporaryFolder folder;
    RawTiff tiff;
    tiff.data.assign(tiff.width * tiff.height, 100);
    ASSERT_TRUE(hosttest::WriteRawTiff(folder.File("none.tif"), tiff));
    const imagefiles::LoadedImage assumed = LoadImageFile(folder.File("none.tif"), LoadOptions());
    // 300 dpi is the assumed value. ElementsAre with one matcher demands exactly one warning, so
    // an additional one fails the test.
    EXPECT_EQ(assumed.bitmap->resolution, 300u);
    EXPECT_FALSE(assumed.resolution_from_file);
    EXPECT_THAT(assumed.warnings, ::testing::ElementsAre(HasSubstr("no resolution")));

    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(4, 4, FORMAT_GRAY, 600);
    Save(folder.File("600.png"), *page);
    LoadOptions options;
    // The file itself says 600 dpi. The resolution in the options must override it.
    options.resolution = 450;
    EXPECT_EQ(LoadImageFile(folder.File("600.png"), options).bitmap->resolution, 450u);
}

struct TiffLayoutCase
{
    const char* name;
    // Called inside each test body, so every test writes a newly built record.
    std::function<RawTiff()> make;
    PixelFormat expected_format;
    std::vector<unsigned char> expected_rows; // rows without padding
    const char* expected_warning;             // null: none
};

// Carries no state of its own. Both TEST_P bodies below run once for each entry of TIFF_LAYOUTS,
// so a new entry must suit both: it has to load and also offer row sources.
class TiffLayouts : public ::testing::TestWithParam<TiffLayoutCase>
{
};

TEST_P(TiffLayouts, LoadAsGreyOrRgb)
{
    const TiffLayoutCase& layout = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.File("layout.tif");
    ASSERT_TRUE(hosttest::WriteRawTiff(path, layout.make()));
    const imagefiles::LoadedImage image = LoadImageFile(path, LoadOptions());
    EXPECT_EQ(image.bitmap->pixel_format, layout.expected_format);
    EXPECT_EQ(hosttest::RowBytesOf(*image.bitmap), layout.expected_rows);
    // Without an expected warning the check is narrow: no message may contain "dropped", but other
    // warnings are accepted.
    if (layout.expected_warning)
        EXPECT_THAT(image.warnings, ::testing::Contains(HasSubstr(layout.expected_warning)));
    else
        EXPECT_THAT(image.warnings, ::testing::Not(::testing::Contains(HasSubstr("dropped"))));
}

// Threads that read a page at once each read from a source of their own, in
// any order: every source gives the rows the reader gives from the top.
TEST_P(TiffLayouts, RowSourcesGiveAnyRowsAsTheReaderDoes)
{
    const TiffLayoutCase& layout = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.File("layout.tif");
    ASSERT_TRUE(hosttest::WriteRawTiff(path, layout.make()));
    const std::unique_ptr<imagefiles::PageReader> reader = imagefiles::OpenPageReader(path, LoadOptions());
    // Zero would mean that no row sources are offered, and OpenRowSource would then throw, so the
    // test stops here.
    ASSERT_NE(reader->RandomAccessRows(), 0u);
    const imagefiles::PageHeader& header = reader->Header();
    // Derived from the expected rows, so it is the unpadded length: 1080 bytes over 18 rows give
    // 60 for the 20 x 18 RGB cases.
    const std::size_t row_bytes = layout.expected_rows.size() / header.height;
    // The filler makes a row that no source wrote differ from the expected bytes.
    std::vector<unsigned char> rows(layout.expected_rows.size(), 0xA5);
    // One source from the bottom up, row by row; another for the upper half
    // at once, after the first has read past it.
    const std::unique_ptr<imagefiles::PageRowSource> upward = reader->OpenRowSource();
    const std::unique_ptr<imagefiles::PageRowSource> half = reader->OpenRowSource();
    // With 18 rows the split is at 9: this loop reads rows 17 down to 9, and the other source then
    // reads 0 to 8. With one row the split is at 1, so the loop does not run and the second source
    // reads the row alone. The decrement inside the condition keeps the unsigned counter from
    // being used below zero.
    for (std::uint32_t y = header.height; y-- > (header.height + 1) / 2;)
        upward->ReadRowsAt(y, 1, rows.data() + y * row_bytes, row_bytes);
    half->ReadRowsAt(0, (header.height + 1) / 2, rows.data(), row_bytes);
    EXPECT_EQ(rows, layout.expected_rows);
    // Two rows starting at the last one reach past the end of the page, which must be an error and
    // not a short read.
    EXPECT_THROW(half->ReadRowsAt(header.height - 1, 2, rows.data(), row_bytes), ImageFileError);
}

// A PNG and a TIFF page in one strip decode from the top only (JPEG files:
// StreamingToolTest).
TEST(ImageFileRowSources, PagesReadOnlyFromTheTopOfferNone)
{
    TemporaryFolder folder;
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(40, 30, FORMAT_RGB, 300);
    Save(folder.File("page.png"), *page);
    RawTiff single;
    single.width = 40;
    single.height = 30;
    // As many rows per strip as the page is high, so the whole page is one strip.
    single.rows_per_strip = 30;
    single.data.assign(40 * 30, 9);
    ASSERT_TRUE(hosttest::WriteRawTiff(folder.File("single.tif"), single));
    for (const char* name : {"page.png", "single.tif"})
    {
        SCOPED_TRACE(name);
        const std::unique_ptr<imagefiles::PageReader> reader =
            imagefiles::OpenPageReader(folder.File(name), LoadOptions());
        // Callers can rely on the pair: zero rows of random access, and an exception from
        // OpenRowSource if it is called regardless.
        EXPECT_EQ(reader->RandomAccessRows(), 0u);
        EXPECT_THROW(reader->OpenRowSource(), ImageFileError);
    }
}

namespace
{
// Describes a small TIFF with the fields the cases vary; the others keep the defaults of RawTiff.
// The data must already be packed as the layout requires, because nothing here checks its size.
RawTiff Small(std::uint32_t width, std::uint32_t height, std::uint16_t samples, std::uint16_t bits,
              std::uint16_t photometric, std::vector<unsigned char> data)
{
    RawTiff tiff;
    tiff.width = width;
    tiff.height = height;
    tiff.samples_per_pixel = samples;
    tiff.bits_per_sample = bits;
    tiff.photometric = photometric;
    // A resolution is set so that these cases do not draw the warning about a missing one.
    tiff.resolution = 300.0f;
    tiff.data = std::move(data);
    return tiff;
}

std::vector<unsigned char> Samples16(std::initializer_list<std::uint16_t> values)
{
    // libtiff takes samples in the machine's byte order.
    std::vector<unsigned char> bytes(values.size() * 2);
    // The elements of an initializer_list lie next to each other in memory, so they can be copied
    // as one block.
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Bytes 0, step, 2 * step and so on, modulo 256: with step 7, entry 36 is 252 and entry 37 is 3.
std::vector<unsigned char> Sequence(std::size_t count, unsigned step)
{
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * step);
    return bytes;
}

// 20 x 18 RGB, interleaved, for the plane and tile cases.
const std::vector<unsigned char> RGB_20x18 = Sequence(20 * 18 * 3, 7);

// Reorders RGBRGB... into all reds, all greens, then all blues. With 360 pixels, the green of
// pixel 1 moves from index 4 to 360 + 1 = 361.
std::vector<unsigned char> Planes(const std::vector<unsigned char>& interleaved, std::size_t pixels)
{
    std::vector<unsigned char> planes(interleaved.size());
    for (std::size_t p = 0; p < pixels; ++p)
        for (std::size_t c = 0; c < 3; ++c)
            planes[c * pixels + p] = interleaved[3 * p + c];
    return planes;
}

// RGB_20x18 is copied into two entries while this table is initialised, so it must stay defined
// above it. Samples of 16 bits shrink to 8 by a factor of 257: 25700 gives 100, 65535 gives 255,
// and 128 gives 0. MinIsWhite is inverted, so 55 becomes 200.
const TiffLayoutCase TIFF_LAYOUTS[] = {
    {"Grey16",
     [] { return Small(3, 1, 1, 16, PHOTOMETRIC_MINISBLACK, Samples16({0, 257 * 100, 65535})); },
     FORMAT_GRAY, {0, 100, 255}, "16-bit"},
    {"Rgb16",
     [] { return Small(1, 1, 3, 16, PHOTOMETRIC_RGB, Samples16({65535, 257 * 3, 128})); },
     FORMAT_RGB, {255, 3, 0}, "16-bit"},
    {"RgbWithAlpha",
     [] {
         // The second pixel has alpha 0, yet its colour 40, 50, 60 is expected unchanged: alpha is
         // discarded, not blended.
         RawTiff tiff = Small(2, 1, 4, 8, PHOTOMETRIC_RGB, {10, 20, 30, 255, 40, 50, 60, 0});
         tiff.extra_samples = {EXTRASAMPLE_UNASSALPHA};
         return tiff;
     },
     FORMAT_RGB, {10, 20, 30, 40, 50, 60}, "alpha"},
    {"MinIsWhite", [] { return Small(3, 1, 1, 8, PHOTOMETRIC_MINISWHITE, {0, 55, 255}); }, FORMAT_GRAY,
     {255, 200, 0}, nullptr},
    {"Palette4Bit",
     [] {
         // Two pixels per byte, high half first: 0x1F holds colours 1 and 15, 0x20 holds colour 2
         // and an unused half.
         RawTiff tiff = Small(3, 1, 1, 4, PHOTOMETRIC_PALETTE, {0x1F, 0x20});
         // A TIFF colour map stores all reds, then all greens, then all blues. Four bits give 16
         // colours, hence 48 entries of 16 bits, with 257 * 10 loading as 10.
         tiff.colour_map.assign(48, 0);
         tiff.colour_map[1] = 257 * 10;      // red of colour 1
         tiff.colour_map[16 + 15] = 257 * 20; // green of colour 15
         tiff.colour_map[32 + 2] = 257 * 30;  // blue of colour 2
         return tiff;
     },
     FORMAT_RGB, {10, 0, 0, 0, 20, 0, 0, 0, 30}, nullptr},
    {"SeparatePlanes",
     [] {
         RawTiff tiff = Small(20, 18, 3, 8, PHOTOMETRIC_RGB, Planes(RGB_20x18, 20 * 18));
         tiff.separate_planes = true;
         return tiff;
     },
     FORMAT_RGB, RGB_20x18, nullptr},
    {"TilesWithPartialEdges",
     [] {
         RawTiff tiff = Small(20, 18, 3, 8, PHOTOMETRIC_RGB, RGB_20x18);
         // Tiles of 16 x 16 over 20 x 18 pixels make a 2 x 2 grid. The right tiles hold 4 columns
         // of the page and the bottom ones 2 rows; the rest of them must not reach the bitmap.
         tiff.tile_size = 16;
         return tiff;
     },
     FORMAT_RGB, RGB_20x18, nullptr},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, TiffLayouts, ::testing::ValuesIn(TIFF_LAYOUTS),
                         [](const ::testing::TestParamInfo<TiffLayoutCase>& info) { return info.param.name; });
}

TEST(ImageFileRefusals, UnsupportedLayoutsSayWhatTheFileIs)
{
    struct Case
    {
        const char* name;
        RawTiff tiff;
        const char* expected;
    };
    // The data sizes follow the packing: 16 pixels of 1 bit take 2 bytes per row, so 4 for two
    // rows; CMYK takes 2 * 2 * 4 = 16 bytes; four pixels of 2 bits fit in the single byte 0x1B.
    const Case cases[] = {
        {"1-bit", Small(16, 2, 1, 1, PHOTOMETRIC_MINISBLACK, std::vector<unsigned char>(4, 0xF0)),
         "1-bit black-and-white"},
        {"CMYK", Small(2, 2, 4, 8, PHOTOMETRIC_SEPARATED, std::vector<unsigned char>(16, 9)), "CMYK"},
        {"2-bit grey", Small(4, 1, 1, 2, PHOTOMETRIC_MINISBLACK, {0x1B}), "2-bit grey"},
    };
    TemporaryFolder folder;
    for (const Case& refused : cases)
    {
        SCOPED_TRACE(refused.name);
        const std::string path = folder.File("refused.tif");
        ASSERT_TRUE(hosttest::WriteRawTiff(path, refused.tiff));
        const std::string error = LoadError(path);
        EXPECT_THAT(error, HasSubstr(refused.expected));
        EXPECT_THAT(error, HasSubstr("cannot load '" + path + "'"));
    }
}

TEST(ImageFileMultiPage, TiffKeepsEveryPageAndCountsThem)
{
    TemporaryFolder folder;
    const imagefiles::BitmapPtr first = hosttest::PatternBitmap(10, 7, FORMAT_RGB, 300, 1);
    // The pages differ in size, format, resolution and pattern seed, so a page returned in place
    // of another is noticed.
    const imagefiles::BitmapPtr second = hosttest::PatternBitmap(5, 4, FORMAT_GRAY, 600, 2);
    const imagefiles::BitmapPtr third = hosttest::PatternBitmap(3, 3, FORMAT_RGB, 72, 3);
    const std::string path = folder.File("pages.tiff");
    SaveImageFile(path, {first.get(), second.get(), third.get()}, SaveOptions());

    const BitmapData* originals[] = {first.get(), second.get(), third.get()};
    for (unsigned page = 0; page < 3; ++page)
    {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        LoadOptions options;
        options.page = page;
        const imagefiles::LoadedImage loaded = LoadImageFile(path, options);
        EXPECT_EQ(loaded.page_count, 3u);
        EXPECT_EQ(loaded.bitmap->pixel_format, originals[page]->pixel_format);
        EXPECT_EQ(loaded.bitmap->resolution, originals[page]->resolution);
        EXPECT_EQ(hosttest::RowBytesOf(*loaded.bitmap), hosttest::RowBytesOf(*originals[page]));
    }
    LoadOptions past_the_end;
    // The option counts pages from 0 while the message counts from 1, so index 3 is reported as
    // page 4.
    past_the_end.page = 3;
    EXPECT_THAT(LoadError(path, past_the_end), HasSubstr("3 page(s); there is no page 4"));

    Save(folder.File("one.png"), *first);
    LoadOptions second_page;
    second_page.page = 1;
    EXPECT_THAT(LoadError(folder.File("one.png"), second_page), HasSubstr("one page only"));
    EXPECT_THAT(SaveError(folder.File("two.png"), {first.get(), third.get()}), HasSubstr("one page only"));
}

TEST(ImageFileIccProfile, TravelsThroughEveryFormat)
{
    TemporaryFolder folder;
    const struct
    {
        const char* name;
        PixelFormat format;
        const char* colour_space;
    } cases[] = {{"profile.tif", FORMAT_RGB, "RGB "}, {"profile.png", FORMAT_RGB, "RGB "},
                 {"profile.jpg", FORMAT_RGB, "RGB "}, {"grey.png", FORMAT_GRAY, "GRAY"}};
    for (const auto& icc : cases)
    {
        SCOPED_TRACE(icc.name);
        const imagefiles::BitmapPtr page = hosttest::PatternBitmap(8, 8, icc.format, 300);
        SaveOptions options;
        options.icc_profile = hosttest::SmallIccProfile(icc.colour_space);
        Save(folder.File(icc.name), *page, options);
        // The bytes must come back identical, including from JPEG, where the pixels are lossy but
        // the profile is not.
        EXPECT_EQ(LoadImageFile(folder.File(icc.name), LoadOptions()).icc_profile, options.icc_profile);
    }
}

TEST(ImageFilePalettes, IndexedImagesAreSavedAndComeBackAsRgb)
{
    TemporaryFolder folder;
    const imagefiles::BitmapPtr indexed = hosttest::PatternBitmap(6, 2, FORMAT_INDEXED, 300);
    // All 256 indices get a colour, so whatever the pattern contains is covered. Index 100 maps to
    // 100, 155, 50, and the expected rows are built with the same formula.
    indexed->palette.count = 256;
    for (int i = 0; i < 256; ++i)
        indexed->palette.entries[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                                       static_cast<unsigned char>(i / 2)};
    std::vector<unsigned char> expected;
    for (unsigned char index : hosttest::RowBytesOf(*indexed))
        expected.insert(expected.end(), {index, static_cast<unsigned char>(255 - index),
                                         static_cast<unsigned char>(index / 2)});
    for (const char* name : {"indexed.png", "indexed.tif"})
    {
        SCOPED_TRACE(name);
        Save(folder.File(name), *indexed);
        const imagefiles::LoadedImage loaded = LoadImageFile(folder.File(name), LoadOptions());
        EXPECT_EQ(loaded.bitmap->pixel_format, FORMAT_RGB);
        EXPECT_EQ(hosttest::RowBytesOf(*loaded.bitmap), expected);
    }
    EXPECT_THAT(SaveError(folder.File("indexed.jpg"), {indexed.get()}), HasSubstr("grey or RGB images only"));

    const imagefiles::BitmapPtr bilevel = hosttest::PatternBitmap(12, 3, FORMAT_BW, 300);
    // Saving a 1-bit page works, but loading it is refused, so this format does not round-trip.
    Save(folder.File("bilevel.png"), *bilevel);
    EXPECT_THAT(LoadError(folder.File("bilevel.png")), HasSubstr("1-bit black-and-white"));
}

namespace
{
struct BrokenFileCase
{
    const char* name;
    std::function<std::string(const std::string& valid)> damage;
    const char* expected;
};

std::string Truncated(const std::string& valid)
{
    // Keeps the first 60 percent: a file of 1000 bytes is cut to 600.
    return valid.substr(0, valid.size() * 6 / 10);
}

// The signature and the first header bytes stay; the rest is noise.
std::string Scrambled(const std::string& valid)
{
    std::string damaged = valid;
    // The fixed starting state gives the same noise in every run, so a failure can be repeated.
    // The multiplication wraps modulo 2^32, which is well defined for unsigned values.
    std::uint32_t state = 7;
    // In a PNG, 16 bytes cover the signature and the length and type of the first chunk, so the
    // file is still recognised and the noise begins at the image width.
    for (std::size_t i = 16; i < damaged.size(); ++i)
    {
        state = state * 1103515245u + 12345u;
        damaged[i] = static_cast<char>(state >> 16);
    }
    return damaged;
}
}

TEST(ImageFileBrokenInput, CorruptAndTruncatedFilesAreClearErrors)
{
    TemporaryFolder folder;
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(64, 48, FORMAT_RGB, 300);
    const BrokenFileCase damages[] = {{"truncated", Truncated, "truncated"}, {"scrambled", Scrambled, "corrupt"}};
    for (const char* extension : {"tif", "png", "jpg"})
    {
        const std::string valid_path = folder.File(std::string("valid.") + extension);
        SaveOptions uncompressed;
        uncompressed.tiff_compression = imagefiles::TiffCompression::None;
        Save(valid_path, *page, uncompressed);
        const std::string valid = hosttest::ReadFileText(valid_path);
        for (const BrokenFileCase& damage : damages)
        {
            SCOPED_TRACE(std::string(damage.name) + " " + extension);
            const std::string path = folder.File(std::string(damage.name) + "." + extension);
            hosttest::WriteFileText(path, damage.damage(valid));
            const std::string error = LoadError(path);
            EXPECT_THAT(error, HasSubstr("cannot load '" + path + "'"));
            // Cutting or scrambling can also break a structure before the expected fault is met,
            // so "corrupt" is accepted for both kinds of damage.
            EXPECT_THAT(error, ::testing::AnyOf(HasSubstr(damage.expected), HasSubstr("corrupt")));
        }
    }
}

TEST(ImageFileBrokenInput, MissingEmptyAndForeignFilesAreClearErrors)
{
    TemporaryFolder folder;
    hosttest::WriteFileText(folder.File("empty.png"), "");
    hosttest::WriteFileText(folder.File("notes.tif"), "These are not pixels.\n");
    EXPECT_THAT(LoadError(folder.File("absent.png")), HasSubstr("No such file or directory"));
    EXPECT_THAT(LoadError(folder.File("empty.png")), HasSubstr("empty"));
    // The name ends in .tif, yet the text inside decides: the message must say that it is none of
    // the three formats.
    EXPECT_THAT(LoadError(folder.File("notes.tif")), HasSubstr("not a TIFF, PNG or JPEG file"));
    EXPECT_THAT(LoadError(folder.Path()), HasSubstr("cannot load"));
}

TEST(ImageFileSaving, FailuresLeaveNoFileAndKeepAnExistingOne)
{
    TemporaryFolder folder;
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(32, 300, FORMAT_GRAY, 300);
    EXPECT_THAT(SaveError(folder.File("image.bmp"), {page.get()}), HasSubstr(".tif, .tiff, .png, .jpg or .jpeg"));
    // A regular file used as a folder in the next path, so the output cannot be created there.
    hosttest::WriteFileText(folder.File("plain-file"), "x");
    EXPECT_THAT(SaveError(folder.File("plain-file/image.png"), {page.get()}),
                HasSubstr("cannot save '" + folder.File("plain-file/image.png") + "'"));

    hosttest::WriteFileText(folder.File("kept.png"), "the earlier output");
    const imagefiles::BitmapPtr cmyk_like = hosttest::PatternBitmap(4, 4, FORMAT_RGB, 300);
    // Set after the bitmap was made, so that the save meets a pixel format it does not support
    // while kept.png already exists.
    cmyk_like->pixel_format = 2;
    EXPECT_THAT(SaveError(folder.File("kept.png"), {cmyk_like.get()}), HasSubstr("pixel format 2"));
    EXPECT_EQ(hosttest::ReadFileText(folder.File("kept.png")), "the earlier output");
    // Entries is sorted, so the comparison is exact: neither image.bmp nor a temporary file may
    // remain.
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"kept.png", "plain-file"}));
}

namespace
{
int g_rows_until_interrupt = 0;

// Starting from 100, the first 100 calls count down to 0 and return false. Call 101 reaches -1 and
// returns true, as do the calls after it.
bool InterruptAfterSomeRows()
{
    return --g_rows_until_interrupt < 0;
}
}

TEST(ImageFileSaving, AnInterruptedSaveLeavesNothingBehind)
{
    TemporaryFolder folder;
    const imagefiles::BitmapPtr page = hosttest::PatternBitmap(32, 300, FORMAT_RGB, 300);
    SaveOptions options;
    options.interrupted = InterruptAfterSomeRows;
    for (const char* name : {"stopped.tif", "stopped.png", "stopped.jpg"})
    {
        SCOPED_TRACE(name);
        // Must be set again for every file, because the previous save left the counter negative
        // and the next would stop at its first query.
        g_rows_until_interrupt = 100;
        EXPECT_THROW(Save(folder.File(name), *page, options), imagefiles::ImageFileInterrupted);
        EXPECT_TRUE(folder.Entries().empty());
    }
}

struct PngLayoutCase
{
    const char* name;
    hosttest::RawPng png;
    PixelFormat expected_format;
    std::vector<unsigned char> expected_rows;
    const char* expected_warning; // null: none
};

class PngLayouts : public ::testing::TestWithParam<PngLayoutCase>
{
};

TEST_P(PngLayouts, LoadAsGreyOrRgb)
{
    const PngLayoutCase& layout = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.File("layout.png");
    ASSERT_TRUE(hosttest::WriteRawPng(path, layout.png));
    const imagefiles::LoadedImage image = LoadImageFile(path, LoadOptions());
    EXPECT_EQ(image.bitmap->pixel_format, layout.expected_format);
    EXPECT_EQ(hosttest::RowBytesOf(*image.bitmap), layout.expected_rows);
    // A null expectation leaves the warnings unchecked here, unlike in the TIFF test.
    if (layout.expected_warning)
    {
        EXPECT_THAT(image.warnings, ::testing::Contains(HasSubstr(layout.expected_warning)));
    }
}

namespace
{
// The rows must be packed to whole bytes and equally long, as WriteRawPng derives the row length
// from their total size and the height.
hosttest::RawPng Png(png_uint_32 width, png_uint_32 height, int bit_depth, int colour_type,
                     std::vector<unsigned char> rows)
{
    hosttest::RawPng png;
    png.width = width;
    png.height = height;
    png.bit_depth = bit_depth;
    png.colour_type = colour_type;
    png.rows = std::move(rows);
    return png;
}

hosttest::RawPng PaletteWithTransparency()
{
    hosttest::RawPng png = Png(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2});
    png.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    // One alpha value for three colours: PNG treats palette entries without one as opaque, so just
    // colour 0 is transparent. Its colour is still expected in the loaded pixels.
    png.palette_alpha = {0};
    return png;
}

hosttest::RawPng Interlaced()
{
    // The rows are given in normal order, and the same sequence is expected after loading. The
    // largest value is 80 * 3 = 240, so nothing wraps.
    hosttest::RawPng png = Png(9, 9, 8, PNG_COLOR_TYPE_GRAY, Sequence(81, 3));
    png.interlaced = true;
    return png;
}

// Rgb16 holds big-endian samples: 0x0303 is 257 * 3 and gives 3, 0x0080 gives 0. Grey4Bit packs
// two pixels in 0xF1, scaled by 17 to 255 and 17.
const PngLayoutCase PNG_LAYOUTS[] = {
    {"PaletteWithTransparency", PaletteWithTransparency(), FORMAT_RGB, {10, 20, 30, 40, 50, 60, 70, 80, 90},
     "transparency"},
    {"Rgb16", Png(1, 1, 16, PNG_COLOR_TYPE_RGB, {0xFF, 0xFF, 0x03, 0x03, 0x00, 0x80}), FORMAT_RGB, {255, 3, 0},
     "16-bit"},
    {"GreyWithAlpha", Png(2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {7, 255, 9, 0}), FORMAT_GRAY, {7, 9}, "alpha"},
    {"RgbWithAlpha", Png(1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4}), FORMAT_RGB, {1, 2, 3}, "alpha"},
    {"Grey4Bit", Png(2, 1, 4, PNG_COLOR_TYPE_GRAY, {0xF1}), FORMAT_GRAY, {255, 17}, nullptr},
    {"Interlaced", Interlaced(), FORMAT_GRAY, Sequence(81, 3), nullptr},
};

INSTANTIATE_TEST_SUITE_P(All, PngLayouts, ::testing::ValuesIn(PNG_LAYOUTS),
                         [](const ::testing::TestParamInfo<PngLayoutCase>& info) { return info.param.name; });
}
