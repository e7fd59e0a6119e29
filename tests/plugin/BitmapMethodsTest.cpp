// The LBitmapData methods as a host installs them, seen from scripts.
#include "ScriptState.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// GoogleTest builds a new fixture object for every test, so each one starts with its own Lua state
// and leaves no globals or reported texts behind for the next.
class BitmapMethods : public testing::Test
{
protected:
    // Runs the chunk and expects it to succeed.
    void Expect(const std::string& chunk) { EXPECT_EQ(script.Run(chunk), "") << chunk; }

    // A record handed to SetObject is released through its script object, so the tests do not
    // delete it themselves and give each object a record of its own.
    ScriptState script;
};

TEST_F(BitmapMethods, QueriesOfAnRgbImage)
{
    script.SetObject("image", NewRecord(5, 3, 16, FORMAT_RGB, 300));
    Expect("assert(image:Width() == 5 and image:Height() == 3 and image:Stride() == 16)");
    // Five 24-bit pixels fill 15 of the 16 stride bytes. Padding counts one more than the unused
    // bytes, so 16 - 15 + 1 = 2.
    Expect("assert(image:Padding() == 2 and image:Bpp() == 24 and image:Resolution() == 300)");
    Expect("assert(image:IsRGB() == true and image:IsGray() == false)");
    Expect("assert(image:IsIndexed() == false and image:IsBW() == false)");
}

TEST_F(BitmapMethods, FormatTestsAndBitsPerPixelByFormat)
{
    struct Case
    {
        std::int32_t format;
        const char* expectations;
    };
    // The last two rows use bare codes outside the four format tests: code 0 still has a pixel
    // size of 32 bits, while code 7 has none and gives 0.
    const Case cases[] = {
        {FORMAT_GRAY, "image:IsGray() and not image:IsRGB() and image:Bpp() == 8"},
        {FORMAT_BW, "image:IsBW() and not image:IsGray() and image:Bpp() == 1"},
        {FORMAT_INDEXED, "image:IsIndexed() and not image:IsBW() and image:Bpp() == 8"},
        {0, "not image:IsRGB() and image:Bpp() == 32"},
        {7, "not image:IsIndexed() and image:Bpp() == 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        script.SetObject("image", NewRecord(8, 1, 8, c.format));
        Expect(std::string("assert(") + c.expectations + ")");
    }
}

TEST_F(BitmapMethods, QueriesGiveUnsignedValuesExactly)
{
    // The record is made empty and its header raised afterwards, so no pixel block of that size is
    // needed; the queries read only the header.
    BitmapData* record = NewRecord(0, 0, 0, FORMAT_GRAY);
    // Both this value and 3000000000 lie above 2^31 - 1, so passing them through a signed 32-bit
    // integer would turn them negative in the script.
    record->width = 4294967295u;
    record->stride = 4294967295u;
    record->resolution = 3000000000u;
    script.SetObject("image", record);
    Expect("assert(image:Width() == 4294967295 and image:Stride() == 4294967295)");
    Expect("assert(image:Resolution() == 3000000000)");
}

TEST_F(BitmapMethods, GetColorForEveryFormat)
{
    BitmapData* rgb = NewRecord(2, 2, 8, FORMAT_RGB);
    const unsigned char rgb_row[] = {1, 2, 3, 4, 5, 6};
    // Row 1 starts at the stride, byte 8, not at the 6 bytes that two pixels take. Column 1 is
    // then bytes 3 to 5 of that row, which gives 4, 5, 6.
    std::copy(rgb_row, rgb_row + 6, rgb->pixels + 8);
    script.SetObject("rgb", rgb);

    BitmapData* grey = NewRecord(3, 1, 4, FORMAT_GRAY);
    grey->pixels[0] = 77;
    script.SetObject("grey", grey);

    BitmapData* bw = NewRecord(16, 1, 2, FORMAT_BW);
    // Bits are read from the most significant end: 0x40 sets column 1 of the first byte, and 0x01
    // in the second byte sets column 8 + 7 = 15. A set bit gives white. Columns 0 and 14 are
    // neighbours that must stay black, which would catch a reversed bit order.
    bw->pixels[0] = 0x40;
    bw->pixels[1] = 0x01;
    script.SetObject("bw", bw);

    BitmapData* indexed = NewRecord(2, 1, 4, FORMAT_INDEXED);
    // Column 1 holds index 2, so the colour must come from palette entry 2 and not from the index
    // value itself.
    indexed->pixels[1] = 2;
    indexed->palette.count = 3;
    indexed->palette.entries[2] = {10, 20, 30};
    script.SetObject("indexed", indexed);

    BitmapData* other = NewRecord(2, 1, 8, 4);
    // The non-zero byte shows that format 4 gives black without its pixels being used, although
    // the format does have a bit depth.
    other->pixels[0] = 200;
    script.SetObject("other", other);

    Expect("function same(t, a, b, c) return #t == 3 and t[1] == a and t[2] == b and t[3] == c end");
    Expect("assert(same(rgb:GetColor(1, 1), 4, 5, 6) and same(rgb:GetColor(0, 0), 0, 0, 0))");
    Expect("assert(same(grey:GetColor(0, 0), 77, 77, 77))");
    Expect("assert(same(bw:GetColor(1, 0), 255, 255, 255) and same(bw:GetColor(0, 0), 0, 0, 0))");
    Expect("assert(same(bw:GetColor(15, 0), 255, 255, 255) and same(bw:GetColor(14, 0), 0, 0, 0))");
    Expect("assert(same(indexed:GetColor(1, 0), 10, 20, 30))");
    Expect("assert(same(other:GetColor(0, 0), 0, 0, 0))");
}

TEST_F(BitmapMethods, GetColorOutsideTheImageIsAnArgumentError)
{
    script.SetObject("image", NewRecord(3, 2, 4, FORMAT_GRAY));
    // The image has columns 0 to 2 and rows 0 to 1, so 3 and 2 are the first values past each
    // edge. The test with 2^32 catches a range check made after narrowing to 32 bits, where the
    // column would become 0 and pass.
    std::vector<const char*> calls = {"image:GetColor(-1, 0)", "image:GetColor(3, 0)", "image:GetColor(0, -1)",
                                      "image:GetColor(0, 2)"};
    // A 32-bit lua_Integer has no room for 2^32: Lua's integer check wraps it
    // to column 0 before the method sees it.
    if (sizeof(lua_Integer) > 4)
        calls.push_back("image:GetColor(4294967296, 0)");
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        const std::string error = script.Run(call);
        EXPECT_NE(error.find("bad argument"), std::string::npos) << error;
        EXPECT_NE(error.find("outside the image"), std::string::npos) << error;
    }
    // A value that is no number fails the argument type check, so only the general part of the
    // message is expected here.
    EXPECT_NE(script.Run("image:GetColor('x', 0)").find("bad argument"), std::string::npos);
    // Argument errors are raised to the calling script and add nothing to the reported texts,
    // unlike the message for a deleted image.
    EXPECT_EQ(script.Texts(), Texts{});
}

TEST_F(BitmapMethods, IsEqualComparesHeaderPaletteAndEveryStoredByte)
{
    struct Case
    {
        const char* name;
        void (*change)(BitmapData&);
        bool equal;
    };
    // The changes are applied to the second record only. With stride 4 and two rows, the padding
    // case flips byte 2 * 4 - 1 = 7, the unused fourth byte of the last row. The count is 4, so
    // entry 3 is the last one compared and entry 4 is ignored. The count itself is taken from the
    // object the method is called on, which is why 200 in the other record changes nothing.
    const Case cases[] = {
        {"identical", [](BitmapData&) {}, true},
        {"padding byte", [](BitmapData& b) { b.pixels[2 * b.stride - 1] ^= 1; }, false},
        {"pixel", [](BitmapData& b) { b.pixels[0] ^= 1; }, false},
        {"width", [](BitmapData& b) { b.width -= 1; }, false},
        {"resolution", [](BitmapData& b) { b.resolution = 600; }, false},
        {"format", [](BitmapData& b) { b.pixel_format = FORMAT_GRAY; }, false},
        {"palette entry in use", [](BitmapData& b) { b.palette.entries[3].green ^= 1; }, false},
        {"palette entry beyond the count", [](BitmapData& b) { b.palette.entries[4].blue ^= 1; }, true},
        {"the other's count", [](BitmapData& b) { b.palette.count = 200; }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitmapData* a = NewRecord(3, 2, 4, FORMAT_INDEXED);
        PaintScreenedPage(*a);
        a->palette.count = 4;
        for (int i = 0; i < 8; ++i)
            a->palette.entries[i] = {static_cast<unsigned char>(i), 9, 9};
        // The copy has its own pixel block and the whole palette, so the two records are identical
        // until the case's change is applied, and each can be released separately.
        BitmapData* b = new BitmapData(*a);
        c.change(*b);
        script.SetObject("a", a);
        script.SetObject("b", b);
        Expect(std::string("assert(a:IsEqual(b) == ") + (c.equal ? "true" : "false") + ")");
    }
}

// A host's record may claim more colours than the palette holds. Such a
// record equals nothing, not even itself; a full table of 256 still compares.
TEST_F(BitmapMethods, IsEqualOfAPaletteCountBeyondTheTableIsFalse)
{
    struct Case
    {
        std::uint32_t count;
        bool equal;
    };
    for (const Case& c : {Case{256, true}, Case{257, false}, Case{4294967295u, false}})
    {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        BitmapData* a = NewRecord(3, 2, 4, FORMAT_INDEXED);
        PaintScreenedPage(*a);
        // The count is set before copying, so both records claim the same number and a false
        // result can come only from the limit, not from a difference between them.
        a->palette.count = c.count;
        BitmapData* b = new BitmapData(*a);
        script.SetObject("a", a);
        script.SetObject("b", b);
        const std::string equal = c.equal ? "true" : "false";
        Expect("assert(a:IsEqual(a) == " + equal + " and a:IsEqual(b) == " + equal + ")");
    }
    // An oversized count is answered with a plain false; no text is reported as it would be for a
    // deleted image.
    EXPECT_EQ(script.Texts(), Texts{});
}

TEST_F(BitmapMethods, DeletedImageHasNoValuesAndReportsNoImage)
{
    script.SetObject("image", NewRecord(4, 4, 4, FORMAT_GRAY));
    script.SetObject("other", NewRecord(4, 4, 4, FORMAT_GRAY));
    Expect("image:Delete()");
    // select('#', ...) counts the returned values, so 0 means that the method returned nothing at
    // all, not even nil.
    Expect("for _, name in ipairs({'Width', 'Height', 'Padding', 'Stride', 'Bpp', 'Resolution',\n"
           "                       'IsRGB', 'IsGray', 'IsIndexed', 'IsBW'}) do\n"
           "  assert(select('#', image[name](image)) == 0, name)\n"
           "end");
    // A deleted image on either side makes the comparison false, and each of the two calls reports
    // one text.
    Expect("assert(image:IsEqual(other) == false and other:IsEqual(image) == false)");
    Expect("assert(select('#', image:GetColor(0, 0)) == 0)");
    // The texts are compared as a complete ordered list, which also proves that the ten simple
    // queries above reported nothing.
    EXPECT_EQ(script.Texts(), (Texts{"Error in function IsEqual - No image", "Error in function IsEqual - No image",
                                     "Error in function GetColor - No image"}));
    // A second Delete only collects.
    Expect("image:Delete() assert(other:Width() == 4)");
}

TEST_F(BitmapMethods, RepeatedCollectionReleasesOnce)
{
    script.SetObject("image", NewRecord(4, 4, 4, FORMAT_GRAY));
    // The finalizer is called twice by hand and runs again when the state collects the object, so
    // it has to leave the object without a record after the first call. Width returning no value
    // shows that it does.
    Expect("local collect = debug.getregistry().LBitmapData.__gc\n"
           "collect(image) collect(image)\n"
           "assert(select('#', image:Width()) == 0)");
}

TEST_F(BitmapMethods, DeleteAcceptsOnlyBitmapObjects)
{
    script.SetObject("image", NewRecord(4, 4, 4, FORMAT_GRAY));
    // The dot call passes the object explicitly, which lets a file handle, a number or nothing at
    // all take its place.
    for (const char* call : {"image.Delete(io.stdout)", "image.Delete(42)", "image.Delete()"})
    {
        SCOPED_TRACE(call);
        EXPECT_NE(script.Run(call).find("bad argument"), std::string::npos);
    }
    EXPECT_NE(script.Run("image.Delete(io.stdout)").find("LBitmapData expected"), std::string::npos);
    // The file handle must still be usable after being refused, and the failed calls must not have
    // touched the image.
    Expect("assert(io.stdout:write('') and image:Width() == 4)");
}

TEST_F(BitmapMethods, MethodsCheckTheirObject)
{
    script.SetObject("image", NewRecord(4, 4, 4, FORMAT_GRAY));
    // A file handle is also a full userdata, so testing for userdata alone would accept it; the
    // metatable has to match. IsEqual must check its second operand in the same way as its first.
    for (const char* call : {"image.Width(io.stdout)", "image.IsRGB(7)", "image:IsEqual(io.stdout)",
                             "image.GetColor(io.stdout, 0, 0)"})
    {
        SCOPED_TRACE(call);
        EXPECT_NE(script.Run(call).find("bad argument"), std::string::npos);
    }
}

TEST_F(BitmapMethods, PrintsTheAddressOfItsUserdataBlock)
{
    script.SetObject("image", NewRecord(1, 1, 1, FORMAT_GRAY));
    // The object has to be on the stack for lua_touserdata to give its block address, and it is
    // popped again before the next script runs.
    lua_getglobal(script.L(), "image");
    char expected[64];
    std::snprintf(expected, sizeof expected, "LBitmapData: %p", lua_touserdata(script.L(), -1));
    lua_pop(script.L(), 1);
    Expect(std::string("assert(tostring(image) == '") + expected + "')");
}

TEST_F(BitmapMethods, PushingNoRecordPushesNothing)
{
    const int top = lua_gettop(script.L());
    // On null the stack stays as it was, so a caller must look at the returned pointer before
    // using or popping an object.
    EXPECT_EQ(PushBitmapObject(script.L(), nullptr), nullptr);
    EXPECT_EQ(lua_gettop(script.L()), top);
}

TEST_F(BitmapMethods, PixelFormatOfADeletedImageIsMinusOne)
{
    BitmapHolder holder(NewRecord(1, 1, 1, FORMAT_RGB));
    EXPECT_EQ(PixelFormatOf(&holder), FORMAT_RGB);
    // Releasing the record and clearing the pointer puts the holder in the state of a deleted
    // image, where the format can no longer be read from the record.
    delete holder.record;
    holder.record = nullptr;
    EXPECT_EQ(PixelFormatOf(&holder), -1);
}
}
