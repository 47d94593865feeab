/*
 * Encodes recorded pixels into a TIFF file again, compares it byte for byte with the recorded
 * file, then loads it through the module and compares the rows. The put functions store a saver's
 * name with its input, and savePage uses that name to pick the function that encodes and wraps the
 * page. They do not set the file and decoded fields that checkEncodeCase compares with, so whoever
 * records a case has to add these.
 */
#include "reference/encode_case.h"

#include <gtest/gtest.h>

#include "host/fax_codec.h"
#include "reference/load_case.h"
#include "support/tiff_builder.h"
#include "tiff/tiff_codes.h"

namespace reference {

using testkit::EncodedPage;
using testing_bilevel::Picture;

namespace {

EncodedPage pageOf(const ReferenceCase& c) {
    return {uint32_t(c.number("width")), uint32_t(c.number("height")), uint16_t(c.number("bits")),
            uint16_t(c.number("samples")), uint16_t(c.number("photometric"))};
}

Bytes saveLzw(const ReferenceCase& c, const Corpus& corpus) {
    const EncodedPage page = pageOf(c);
    // The whole image is one strip: the page height serves as rows per strip, and the recorded
    // rowsPerStrip is not used.
    return testkit::encodedPageFile(page, tiff::kLzw, page.height,
                                    {testkit::lzwStrip(c.bytes("input", corpus), page.rowBytes())});
}

Bytes savePackBits(const ReferenceCase& c, const Corpus& corpus) {
    const EncodedPage page = pageOf(c);
    // The same strip height has to reach both the encoder and the file's fields, or the strips
    // would not hold the rows that the file announces.
    const uint32_t rowsPerStrip = uint32_t(c.number("rowsPerStrip"));
    return testkit::encodedPageFile(
        page, tiff::kPackBits, rowsPerStrip,
        testkit::packBitsStrips(c.bytes("input", corpus), page.rowBytes(), rowsPerStrip));
}

Bytes saveFax(const ReferenceCase& c, const Corpus& corpus) {
    const EncodedPage page = pageOf(c);
    Picture picture(page.width, page.height);
    picture.bits = c.bytes("input", corpus);
    EXPECT_EQ(picture.bits.size(), size_t(picture.rowBytes) * picture.height);
    // EXPECT_EQ notes a wrong size but carries on, so the buffer is brought to exactly the size
    // its rows need, filled up with zeros, before the bitmap is made from it.
    picture.bits.resize(size_t(picture.rowBytes) * picture.height);
    testkit::FaxBitmap bitmap(picture, testkit::FaxPalette(c.number("palette")),
                              c.number("bottomUp") != 0, int32_t(c.number("yResolution")));
    const uint32_t kind = uint32_t(c.number("kind"));
    const bool reversed = c.number("reversedBits") != 0;
    testkit::FaxEncodeCall encode;
    const Status status = encode.run(bitmap.get(), kind, reversed);
    EXPECT_EQ(status, FLT_OK) << "faxEncodeStrips";
    // An empty page is the sign of failure at which checkEncodeCase stops.
    if (status != FLT_OK) return {};
    return faxPageFile(kind, reversed, page.width, page.height, encode.strip());
}

struct Saver {
    const char* name;
    Bytes (*save)(const ReferenceCase&, const Corpus&);
};

const Saver kSavers[] = {
    {"lzw", &saveLzw},
    {"packbits", &savePackBits},
    {"fax", &saveFax},
};

void putPage(ReferenceCase& c, const EncodedPage& page) {
    c.set("width", page.width).set("height", page.height).set("bits", page.bits);
    c.set("samples", page.samples).set("photometric", page.photometric);
}

}  // namespace

void putStripEncode(ReferenceCase& c, Corpus& corpus, const StripEncodeInput& input) {
    // This must be a name from kSavers, or the replay finds no function for it.
    c.set("saver", input.saver);
    putPage(c, input.page);
    c.set("rowsPerStrip", input.rowsPerStrip);
    c.setBytes("input", input.image, corpus);
    // The depth counts all samples of a pixel together: 3 samples of 8 bits load as 24.
    c.set("loadDepth", int64_t(input.page.bits) * input.page.samples);
}

void putFaxEncode(ReferenceCase& c, Corpus& corpus, const FaxEncodeInput& input) {
    c.set("saver", "fax");
    putPage(c, {input.picture.width, input.picture.height, 1, 1, tiff::kWhiteIsZero});
    c.set("palette", int64_t(input.palette)).set("bottomUp", input.bottomUp);
    c.set("yResolution", input.yResolution).set("kind", input.kind);
    c.set("reversedBits", input.reversedBits);
    c.setBytes("input", input.picture.bits, corpus);
    // Loading gets a colour count only when this field is present; a page of one bit has two
    // colours.
    c.set("loadDepth", 1).set("colorCount", 2);
}

// One strip holds the whole page, so rows per strip equals the height. Fields are added in
// ascending tag order, as TIFF requires of a directory. The strip's bytes are stored as they come:
// reversedBits only sets FillOrder and has to match the way they were encoded. In T4Options, 4
// marks fill bits and 1 adds 2-D coding, hence 5 for FAX_G3_2D.
Bytes faxPageFile(uint32_t kind, bool reversedBits, uint32_t width, uint32_t height,
                  const Bytes& strip) {
    using testkit::Type;
    testkit::TiffBuilder builder;
    const testkit::BlobRef data = builder.addBlob(strip);
    testkit::IfdBuilder& ifd = builder.addIfd();
    ifd.add(tiff::kImageWidth, Type::Long, {width})
        .add(tiff::kImageLength, Type::Long, {height})
        .add(tiff::kBitsPerSample, Type::Short, {1})
        .add(tiff::kCompression, Type::Short, {kind == FAX_G4 ? tiff::kCcittGroup4 : tiff::kCcittGroup3})
        .add(tiff::kPhotometricInterpretation, Type::Short, {tiff::kWhiteIsZero})
        .add(tiff::kFillOrder, Type::Short, {reversedBits ? tiff::kLsbFirst : tiff::kMsbFirst})
        .add(tiff::kStripOffsets, Type::Long, {data})
        .add(tiff::kSamplesPerPixel, Type::Short, {1})
        .add(tiff::kRowsPerStrip, Type::Long, {height})
        .add(tiff::kStripByteCounts, Type::Long, {testkit::Value::sizeOf(data)});
    // T4Options: fill bits, and 2-D coding for the two-dimensional kind.
    if (kind != FAX_G4) ifd.add(tiff::kT4Options, Type::Long, {kind == FAX_G3_2D ? 5 : 4});
    return builder.build();
}

Bytes savePage(const ReferenceCase& c, const Corpus& corpus) {
    const std::string name = c.text("saver");
    // The name is the only link between a recorded case and its saver, so renaming a row breaks
    // existing cases.
    for (const Saver& saver : kSavers)
        if (name == saver.name) return saver.save(c, corpus);
    ADD_FAILURE() << "no saver " << name << " in this build";
    return {};
}

void checkEncodeCase(const ReferenceCase& c, const CheckContext& context) {
    const Bytes page = savePage(c, context.corpus);
    ASSERT_FALSE(page.empty());
    const std::string path = savedPagePath(context.savedFolder, context.caseNumber).string();
    // Saving comes before the comparison, so a page that differs is kept for the readback as well.
    if (!context.savedFolder.empty()) {
        EXPECT_TRUE(testkit::writeFileBytes(path, page)) << path;
    }
    // A difference does not end the check; the load below still runs and shows whether the pixels
    // are affected too.
    EXPECT_TRUE(page == c.bytes("file", context.corpus))
        << "the page differs from the native module's (" << page.size() << " bytes, "
        << c.bytes("file", context.corpus).size() << " natively)";

    // Loaded back, it gives what libtiff decoded from the native page.
    testkit::TempFile file(page);
    LoadSetup setup;
    setup.file = file.path();
    setup.width = int32_t(c.number("width"));
    setup.height = int32_t(c.number("height"));
    setup.depth = int32_t(c.number("loadDepth"));
    std::unique_ptr<testkit::LoadCall> call = makeLoadCall(setup);
    if (c.has("colorCount")) call->colorCount(int32_t(c.number("colorCount")));
    // From here a failure ends the case, since without a ready request and a successful load there
    // are no rows worth comparing.
    ASSERT_TRUE(call->ready());
    ASSERT_EQ(context.module.load(call->request()), FLT_OK);
    EXPECT_EQ(call->rows().problems(), "");
    const size_t rowBytes = testkit::packedRowBytes(setup.width, setup.depth);
    EXPECT_EQ(rowDifference(call->rows().packedRows(rowBytes), c.bytes("decoded", context.corpus), {},
                            rowBytes, 0),
              "");
}

}  // namespace reference
