// The demo account's pictures and newsletters: attachments the image viewer can really show,
// and HTML laid out as newsletters are, with their remote images blocked.
#include "engine/demo/demo_files.h"
#include "engine/demo/demo_picture.h"
#include "support/engine_process.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include <jpeglib.h>
#include <png.h>

using namespace ostrel::engine;
using namespace ostrel::engine::test;

namespace {

// Decodes with libjpeg into the packed three-bytes-a-pixel layout of DemoPicture, so that pictures
// can be compared byte by byte. The bytes must be a complete JPEG: libjpeg's standard error
// handler ends the process on a fatal error instead of returning.
DemoPicture decodeJpeg(const std::string &bytes)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // Set before jpeg_create_decompress, which already reports its own errors through this
    // handler.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // libjpeg reads from this memory without copying it, so `bytes` has to outlive the decoding.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Belongs between reading the header, which fills in the default output format, and starting
    // the decompression, which fixes it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The output size is read only now because jpeg_start_decompress is what settles it.
    DemoPicture picture{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    while (info.output_scanline < info.output_height) {
        // output_scanline is the number of rows already delivered and moves on with each read. At
        // a width of 640, row 2 is written from byte 2 * 640 * 3 = 3840.
        JSAMPROW row = picture.rgb.data() + static_cast<std::size_t>(info.output_scanline) * picture.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

// Decodes with libpng's simplified interface. On a failure it returns an empty picture of width
// and height 0, so the caller's size or content checks fail instead of the test crashing.
DemoPicture decodePng(const std::string &bytes)
{
    png_image image{};
    // libpng checks the version before it reads, and the other fields have to be zero at that
    // point.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return {};
    // Chosen after the header is read and before the buffer is sized, because PNG_IMAGE_SIZE
    // computes from the format.
    image.format = PNG_FORMAT_RGB;
    DemoPicture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        return {};
    return picture;
}

// A photo has thousands of colours; a flat or two-colour pattern has a handful.
std::size_t colours(const DemoPicture &picture)
{
    // Each pixel is packed into one number so that the set counts distinct colours: 255, 128, 0
    // becomes 0xFF8000. The loop condition leaves out an incomplete pixel at the end.
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        seen.insert(picture.rgb[i] << 16 | picture.rgb[i + 1] << 8 | picture.rgb[i + 2]);
    return seen.size();
}

// The average distance per colour byte, from 0 for equal pictures to 255. For 10, 20, 30 against
// 13, 20, 27 it is (3 + 0 + 3) / 3 = 2. `b` must have at least as many bytes as `a`, since the
// loop runs over `a`. An empty `a` gives NaN, which fails the comparisons made with it.
double meanDifference(const DemoPicture &a, const DemoPicture &b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

} // namespace

TEST(DemoPictures, EncodeToFilesThatDecodeToThePictureDrawn)
{
    const DemoPicture day = DemoPicture::landscape(640, 400, DemoPicture::Light::day, 7);
    ASSERT_EQ(day.rgb.size(), 640u * 400u * 3u);
    EXPECT_GT(colours(day), 5000u);
    // Repeatable for a seed, another picture for another seed or light.
    EXPECT_EQ(DemoPicture::landscape(640, 400, DemoPicture::Light::day, 7).rgb, day.rgb);
    EXPECT_GT(meanDifference(DemoPicture::landscape(640, 400, DemoPicture::Light::day, 8), day), 2.0);
    // Another light has to change the picture far more than another seed does: 20 steps of 255 on
    // average against 2.
    EXPECT_GT(meanDifference(DemoPicture::landscape(640, 400, DemoPicture::Light::dusk, 7), day), 20.0);

    const DemoPicture fromPng = decodePng(DemoFiles::png(day));
    EXPECT_EQ(fromPng.width, 640);
    EXPECT_EQ(fromPng.height, 400);
    EXPECT_EQ(fromPng.rgb, day.rgb); // lossless

    const std::string jpeg = DemoFiles::jpeg(day, 90);
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    const DemoPicture fromJpeg = decodeJpeg(jpeg);
    // Asserted and not merely expected, because meanDifference below reads both pictures at the
    // same offsets.
    ASSERT_EQ(fromJpeg.width, 640);
    ASSERT_EQ(fromJpeg.height, 400);
    // JPEG loses detail even at quality 90, so the bytes only need to be close: less than 6 steps
    // of 255 on average.
    EXPECT_LT(meanDifference(fromJpeg, day), 6.0);

    const DemoPicture emblem = DemoPicture::emblem(64);
    EXPECT_EQ(decodePng(DemoFiles::png(emblem)).rgb, emblem.rgb);
    EXPECT_GT(colours(emblem), 200u);
}

// One seeded engine serves the whole suite. After signing in, the tests only send GET requests, so
// they can share the demo mailbox in whatever order they run.
class DemoAccountTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        engine = new EngineProcess();
        // Seeded with a known password, before the engine starts, so that demo() can sign in.
        engine->seedDemo("senha-demo-1");
        engine->start();
    }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    static HttpClient demo()
    {
        HttpClient http(engine->port());
        http.login("demo@ostrel.test", "senha-demo-1");
        return http;
    }
    // The newest messages of the inbox, read in full.
    static std::vector<nlohmann::json> newest(HttpClient &http, int count)
    {
        std::vector<nlohmann::json> messages;
        // The list gives the uids, and each message is then fetched by its own request, because
        // the checks need the HTML and attachments of the full message. The order is the engine's,
        // newest first.
        const auto page = http.get("/v1/folders/INBOX/messages?page_size=" + std::to_string(count)).json();
        for (const auto &row : page["messages"])
            messages.push_back(http.get("/v1/folders/INBOX/messages/" + std::to_string(row["uid"].get<std::int64_t>())).json());
        return messages;
    }
    static EngineProcess *engine;
};

EngineProcess *DemoAccountTest::engine = nullptr;

// The image viewer gets photo-sized pictures, not specks.
TEST_F(DemoAccountTest, PictureAttachmentsArePhotoSized)
{
    HttpClient http = demo();
    // Counts the photos actually checked. Without it the test would pass if the messages had no
    // pictures at all.
    int pictures = 0;
    for (const auto &message : newest(http, 12)) {
        const std::int64_t uid = message["uid"];
        for (const auto &attachment : message["attachments"]) {
            const std::string type = attachment["content_type"];
            if (type != "image/jpeg" && type != "image/png")
                continue;
            const auto bytes = http.get("/v1/folders/INBOX/messages/" + std::to_string(uid) + "/attachments/"
                                        + std::to_string(attachment["index"].get<int>()));
            ASSERT_EQ(bytes.status, 200);
            // Decoded according to the declared type, so an attachment whose bytes do not match
            // its content_type is caught as well.
            const DemoPicture picture = type == "image/jpeg" ? decodeJpeg(bytes.body) : decodePng(bytes.body);
            // The logo is meant to be small: it only needs a width of 128 and does not count as a
            // photo.
            if (attachment["filename"] == "logo.png") {
                EXPECT_GE(picture.width, 128) << attachment;
                continue;
            }
            ++pictures;
            EXPECT_GE(picture.width, 1200) << attachment;
            EXPECT_GE(picture.height, 700) << attachment;
            EXPECT_GT(colours(picture), 10000u) << attachment;
            // 100 * 1024 is 102,400 bytes. The size of the file and the number of colours together
            // rule out a large but nearly flat picture.
            EXPECT_GT(bytes.body.size(), 100u * 1024u) << attachment;
        }
    }
    EXPECT_GE(pictures, 1);
}

TEST_F(DemoAccountTest, NewslettersAreLaidOutWithTheirRemoteImagesBlocked)
{
    HttpClient http = demo();
    const auto promotionsPage = http.get("/v1/folders/INBOX/messages?category=promotions&page_size=50").json();
    // Collected first so that each newsletter found below can be looked up by uid. It holds one
    // page of 50, so the newsletters have to be among the 50 newest of that tab.
    std::set<std::int64_t> promotions;
    for (const auto &row : promotionsPage["messages"])
        promotions.insert(row["uid"].get<std::int64_t>());
    std::set<std::string> found;
    for (const auto &message : newest(http, 12)) {
        const std::string subject = message["subject"];
        if (!subject.starts_with("Boletim da semana") && !subject.starts_with("Dezembro na Viaje Já"))
            continue;
        const std::string from = message["from"][0]["email"];
        const std::string html = message["html"];
        // A set, so the final count of 2 means two different subjects; the same newsletter
        // arriving twice would not satisfy it.
        found.insert(subject);
        EXPECT_NE(html.find("<table"), std::string::npos) << from;
        EXPECT_NE(html.find("<h1"), std::string::npos) << from;
        EXPECT_NE(html.find("background:"), std::string::npos) << from;
        // The message reports how many remote images it has while images_shown says they are held
        // back. The next checks make sure that the HTML agrees.
        EXPECT_GT(message["remote_images"].get<int>(), 0) << from;
        EXPECT_EQ(message["images_shown"], false) << from;
        // The image and tracking addresses must be gone from the HTML itself. If they were only
        // hidden, a viewer could still fetch them.
        EXPECT_EQ(html.find("ostrel-demo.invalid/viajeja/"), std::string::npos) << from;
        EXPECT_EQ(html.find("rastreio."), std::string::npos) << from;
        EXPECT_TRUE(promotions.contains(message["uid"].get<std::int64_t>())) << from;
    }
    EXPECT_EQ(found.size(), 2u);
}
