/*
 * Tests the remote image loader end to end against a local HTTP server, plus the scaled PNG
 * decoder and the memory cache on their own. Each fixture test gets a fresh temporary disk cache
 * directory, a listening server, a memory cache and a loader sharing that cache. The tests cover
 * concurrent requests sharing one download, memory and disk caching, decoding of document formats,
 * decoding smaller when over the byte budget, failures that are neither cached nor sticky,
 * timeouts, refused connections, unfetchable URLs and requesters or loaders that go away
 * mid-download. Helpers build PNG bytes by hand, rewriting header fields and their CRC.
 */
#include "testsupport/HttpServer.h"

#include "remoteimage/RemoteImageLoader.h"

#include "ScaledPngDecoding.h"

#include <testsupport/EventLoop.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include <sys/resource.h>

using namespace remoteimage;
using namespace std::chrono_literals;
using Code = RemoteImageError::Code;

namespace {

// Writes the image into an in-memory buffer in the given format. A failed write is recorded as a
// test failure, and the bytes written so far, possibly none, are still returned.
QByteArray encode(const QImage& image, const char* format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return buffer.data();
}

// ARGB32 holds 4 bytes a pixel, so a 10 x 10 image is 400 bytes, the unit the cache test counts
// in.
QImage filled(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The defaults give the 20 x 10 red image that the disk-cache test checks the size of.
QByteArray png(int width = 20, int height = 10, QColor color = Qt::red)
{
    return encode(filled(width, height, color), "png");
}

// Bit-at-a-time CRC: starts from all ones and inverts at the end. `0u - (crc & 1u)` is all ones
// when the low bit is set and zero otherwise, so the polynomial is XORed in only for a set bit.
// Used to rewrite a chunk's CRC after its bytes are edited, so the edited header is not rejected
// for its checksum.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, as PNG stores integers: 0x70000000 becomes 0x70, 0, 0, 0.
// Overwrites four existing bytes, so `at + 3` must be inside `bytes`.
void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

// A valid small PNG whose header claims `side` x `side` pixels.
QByteArray pngClaimingSize(int side)
{
    // The pixel data stays that of a real 1 x 1 image, so a decoder that trusts the larger header
    // runs out of data.
    QByteArray bytes = png(1, 1);
    // After the 8-byte signature, the 4-byte length and the 4-byte chunk type, the IHDR data
    // starts at 16 with the width, then the height at 20.
    putBigEndian(bytes, 16, quint32(side));
    putBigEndian(bytes, 20, quint32(side));
    // 17 bytes are the 4 of the type and the 13 of IHDR's data; the chunk's CRC follows at 29.
    putBigEndian(bytes, 29, crc32(bytes.mid(12, 17))); // IHDR type and data
    return bytes;
}

// A blue rectangle covering the whole canvas; the width and height attributes give the size the
// loader is expected to render it at.
QByteArray svg(int width, int height)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                          "<rect width=\"%1\" height=\"%2\" fill=\"#0000ff\"/></svg>")
        .arg(width)
        .arg(height)
        .toUtf8();
}

// A 1 x 1 GIF with two frames: red, then blue.
QByteArray twoFrameGif()
{
    return QByteArray::fromHex("474946383961" "0100010080" "0000"   // header, screen, 2-colour table
                               "ff0000" "0000ff"                     // red, blue
                               "21f904000a000000" "2c00000000010001000002024401" "00" // frame 1: index 0
                               "21f904000a000000" "2c0000000001000100" "0002024c01" "00" // frame 2: index 1
                               "3b");
}

// Only the body and caching header are set; tests change status, delay, declared length or
// delimiting on the returned value.
testsupport::HttpServer::Response ok(const QByteArray& body)
{
    testsupport::HttpServer::Response response;
    response.body = body;
    // Cacheable for an hour, so that a failure left in the disk cache would answer the retry.
    response.headers = {{"Cache-Control", "max-age=3600"}};
    return response;
}

class RemoteImageLoaderTest : public ::testing::Test {
protected:
    // An assertion failing here ends the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(cacheDirectory.isValid());
        ASSERT_TRUE(server.listen());
        loader = makeLoader();
    }

    // The new loader shares `memoryCache` and uses the same disk cache directory, so replacing the
    // loader keeps both caches unless `memoryCache` is replaced first.
    std::unique_ptr<DefaultRemoteImageLoader> makeLoader(std::chrono::milliseconds timeout = 10s)
    {
        return std::make_unique<DefaultRemoteImageLoader>(
            memoryCache, makeImageLoadingSession(10 * 1024 * 1024, timeout, cacheDirectory.path()));
    }

    // Makes the asynchronous request synchronous: the context lives for the whole wait, and the
    // callback stores the outcome. If nothing arrives within 15 s, a Network error stands in so
    // that callers fail their assertions rather than reading an empty optional.
    static RemoteImageResult load(DefaultRemoteImageLoader& from, const QUrl& url)
    {
        QObject context;
        std::optional<RemoteImageResult> result;
        from.image(url, &context, [&](const RemoteImageResult& outcome) { result = outcome; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, 15000)) << url.toString().toStdString();
        return result.value_or(RemoteImageError{Code::Network, QNetworkReply::UnknownNetworkError, "no answer"});
    }

    RemoteImageResult load(const QUrl& url) { return load(*loader, url); }

    QTemporaryDir cacheDirectory;
    testsupport::HttpServer server;
    // Room for 100 images and 64 MiB, by the count-then-bytes order the cache test exercises.
    std::shared_ptr<DefaultRemoteImageCache> memoryCache = std::make_shared<DefaultRemoteImageCache>(100, 64 * 1024 * 1024);
    std::unique_ptr<DefaultRemoteImageLoader> loader;
};

// The 200 ms delay keeps the first download of each path in flight while the other four requests
// arrive, so all five must join it.
TEST_F(RemoteImageLoaderTest, ConcurrentRequestsShareOneDownload)
{
    auto response = ok(png());
    response.delayMs = 200;
    server.setResponse("/a.png", response);
    // An empty body with status 404, so failures too are shared.
    auto missing = ok({});
    missing.status = 404;
    missing.delayMs = 200;
    server.setResponse("/missing.png", missing);

    QObject context;
    std::vector<RemoteImageResult> images, failures;
    for (int i = 0; i < 5; ++i) {
        loader->image(server.url("/a.png"), &context, [&](const RemoteImageResult& r) { images.push_back(r); });
        loader->image(server.url("/missing.png"), &context, [&](const RemoteImageResult& r) { failures.push_back(r); });
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return images.size() == 5 && failures.size() == 5; }));

    EXPECT_EQ(server.requestCount("/a.png"), 1);
    EXPECT_EQ(server.requestCount("/missing.png"), 1);
    for (const RemoteImageResult& result : images) {
        ASSERT_TRUE(result.isSuccess());
        // Equal cache keys mean every requester got the same shared image, decoded once.
        EXPECT_EQ(result.image().cacheKey(), images.front().image().cacheKey());
    }
    for (const RemoteImageResult& result : failures) {
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error(), failures.front().error());
    }
}

// The first load must reach the server; the second must not.
TEST_F(RemoteImageLoaderTest, SendsAcceptHeaderAndServesCachedImagesWithoutRequest)
{
    server.setResponse("/a.png", ok(png()));
    const RemoteImageResult first = load(server.url("/a.png"));
    ASSERT_TRUE(first.isSuccess());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().front().headers.value("accept"), "image/*");

    std::optional<RemoteImageResult> second;
    loader->image(server.url("/a.png"), loader.get(), [&](const RemoteImageResult& result) { second = result; });
    // Checked straight after the call, without waiting: a memory-cache hit answers synchronously.
    ASSERT_TRUE(second.has_value()); // handed over at once
    ASSERT_TRUE(second->isSuccess());
    EXPECT_EQ(second->image().cacheKey(), first.image().cacheKey());
    EXPECT_EQ(server.requestCount("/a.png"), 1);

    // With the decoded image gone, the disk cache answers instead of the network.
    memoryCache = std::make_shared<DefaultRemoteImageCache>(100, 64 * 1024 * 1024);
    loader = makeLoader();
    const RemoteImageResult fromDisk = load(server.url("/a.png"));
    ASSERT_TRUE(fromDisk.isSuccess());
    EXPECT_EQ(fromDisk.image().size(), QSize(20, 10));
    // Still one request, because the first response's max-age let the disk cache answer.
    EXPECT_EQ(server.requestCount("/a.png"), 1);
}

TEST_F(RemoteImageLoaderTest, DecodesDocumentFormats)
{
    struct Case {
        const char* name;
        QByteArray body;
        QSize size;
        QColor color;
    };
    // The tolerance of 8 below allows for JPEG's and WebP's lossy coding; JPEG is given RGB32
    // since it carries no alpha.
    std::vector<Case> cases = {
        {"png", png(20, 10, Qt::red), {20, 10}, Qt::red},
        {"jpeg", encode(filled(16, 8, Qt::green).convertToFormat(QImage::Format_RGB32), "jpeg"), {16, 8}, Qt::green},
        {"gif", twoFrameGif(), {1, 1}, Qt::red}, // the first frame only
        {"svg", svg(40, 20), {40, 20}, Qt::blue},
    };
    // WebP only where an image plugin for it is installed.
    if (QImageReader::supportedImageFormats().contains("webp"))
        cases.push_back({"webp", encode(filled(12, 6, Qt::blue), "webp"), {12, 6}, Qt::blue});

    // The GIF really holds a second, different frame.
    QBuffer gif;
    // Read directly, so that a loader returning red proves it took the first frame and not merely
    // the only one.
    gif.setData(twoFrameGif());
    QImageReader gifReader(&gif, "gif");
    ASSERT_EQ(gifReader.read().pixelColor(0, 0), QColor(Qt::red));
    ASSERT_EQ(gifReader.read().pixelColor(0, 0), QColor(Qt::blue));

    for (const Case& c : cases) {
        const QString path = QStringLiteral("/image-%1").arg(c.name);
        server.setResponse(path.toUtf8(), ok(c.body));
        const RemoteImageResult result = load(server.url(path));
        ASSERT_TRUE(result.isSuccess()) << c.name << ": " << result.error().message.toStdString();
        EXPECT_EQ(result.image().size(), c.size) << c.name;
        // The centre pixel avoids edge effects of lossy coding and rendering.
        const QColor pixel = result.image().pixelColor(c.size.width() / 2, c.size.height() / 2);
        EXPECT_NEAR(pixel.red(), c.color.red(), 8) << c.name;
        EXPECT_NEAR(pixel.green(), c.color.green(), 8) << c.name;
        EXPECT_NEAR(pixel.blue(), c.color.blue(), 8) << c.name;
    }
}

// An image over the budget of decoded bytes is shown smaller rather than not at all: decoded at
// a size of the same shape that fits the budget and the widest screen.
TEST_F(RemoteImageLoaderTest, ImagesOverTheBudgetAreDecodedSmaller)
{
    // Dark on the left, light on the right, so that a smaller image is seen to be the same picture.
    const auto halves = [](int width, int height) {
        // Grey 8-bit keeps the 8000 x 8000 PNG small to encode while decoding to 256,000,000 bytes
        // at 4 bytes a pixel.
        QImage image(width, height, QImage::Format_Grayscale8);
        image.fill(Qt::black);
        QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, Qt::white);
        return image;
    };
    const struct Case {
        const char* name;
        QByteArray body;
        QSize size; // at full size, over the budget
        bool halves;
    } cases[] = {
        {"png", encode(halves(8000, 8000), "png"), {8000, 8000}, true}, // 256 MB decoded
        {"jpeg", encode(halves(9000, 4000), "jpeg"), {9000, 4000}, true},
        {"svg", svg(7000, 7000), {7000, 7000}, false},
    };
    // Widest screen in device pixels; stays 0 when no screens are reported, and the width check is
    // then skipped.
    int widestScreen = 0;
    for (const QScreen* screen : QGuiApplication::screens())
        widestScreen = std::max(widestScreen, int(std::ceil(screen->geometry().width() * screen->devicePixelRatio())));

    for (const Case& c : cases) {
        // Guards the test itself: each case must really be over the budget at full size.
        ASSERT_GT(qint64(c.size.width()) * c.size.height() * 4, RemoteImageLimits::maxImageBytes) << c.name;
        const QByteArray path = QByteArray("/large.") + c.name;
        server.setResponse(path, ok(c.body));
        const RemoteImageResult result = load(server.url(path));
        ASSERT_TRUE(result.isSuccess()) << c.name << ": " << result.error().message.toStdString();
        const QImage image = result.image();
        EXPECT_LE(image.sizeInBytes(), RemoteImageLimits::maxImageBytes) << c.name;
        if (widestScreen > 0) {
            EXPECT_LE(image.width(), widestScreen) << c.name;
        }
        EXPECT_GT(image.width(), 100) << c.name;
        // The shape is kept to within 0.02 of the original aspect ratio.
        EXPECT_NEAR(double(image.width()) / image.height(), double(c.size.width()) / c.size.height(), 0.02) << c.name;
        if (c.halves) {
            // A quarter across is inside the black half and three quarters across inside the white
            // one, for any scale.
            EXPECT_LT(qGray(image.pixel(image.width() / 4, image.height() / 2)), 32) << c.name;
            EXPECT_GT(qGray(image.pixel(image.width() * 3 / 4, image.height() / 2)), 224) << c.name;
        }
        // The smaller image is what the memory cache holds, not a separate copy.
        EXPECT_EQ(memoryCache->image(server.url(path)).cacheKey(), image.cacheKey()) << c.name;
    }
}

TEST_F(RemoteImageLoaderTest, AcceptsEverySuccessStatus)
{
    // The two ends of the 2xx range.
    for (int status : {200, 299}) {
        auto response = ok(png());
        response.status = status;
        const QByteArray path = "/status-" + QByteArray::number(status);
        server.setResponse(path, response);
        const RemoteImageResult result = load(server.url(path));
        EXPECT_TRUE(result.isSuccess()) << status << ": " << result.error().message.toStdString();
        EXPECT_FALSE(memoryCache->image(server.url(path)).isNull()) << status;
    }
}

TEST_F(RemoteImageLoaderTest, FailedResponsesCacheNothingAndRetry)
{
    auto withStatus = [](int status) {
        auto response = ok(png());
        response.status = status;
        return response;
    };
    // The declared length promises the whole PNG while only 30 bytes are sent, so the transfer
    // ends early.
    auto cutShort = ok(png().left(30));
    cutShort.declaredLength = png().size();
    auto overBodyCap = ok(QByteArray(RemoteImageLimits::maxBodyBytes + 1, 'x'));
    // Close-delimited, with no length to refuse up front: the cap must be enforced while the body
    // is read.
    overBodyCap.closeDelimited = true;

    QByteArray largeInterlaced = pngClaimingSize(10000);
    largeInterlaced[28] = 1; // the interlace method in the header
    putBigEndian(largeInterlaced, 29, crc32(largeInterlaced.mid(12, 17)));

    const struct Case {
        const char* name;
        testsupport::HttpServer::Response response;
        Code code;
        const char* says = nullptr;
    } cases[] = {
        {"status-199", withStatus(199), Code::BadServerResponse},
        {"status-300", withStatus(300), Code::BadServerResponse},
        {"status-404", withStatus(404), Code::BadServerResponse},
        {"status-500", withStatus(500), Code::BadServerResponse},
        {"empty-body", ok({}), Code::CannotDecodeContentData},
        {"garbage-body", ok("this is not an image, only some text"), Code::CannotDecodeContentData},
        // Bytes a lenient decoder (wireless bitmap) would take for a 16 x 16 image.
        {"lookalike-bytes", ok(QByteArray("\0\0\x10\x10", 4) + QByteArray(32, 'A')), Code::CannotDecodeContentData},
        {"truncated-png", ok(png().left(png().size() / 2)), Code::CannotDecodeContentData},
        {"transfer-cut-short", cutShort, Code::Network},
        // 14 GB decoded, and too many pixels to read even for a smaller result.
        {"huge-png", ok(pngClaimingSize(60000)), Code::CannotDecodeContentData, "The image is too large."},
        // Over the budget, so read for a smaller size, which the data cannot fill.
        {"large-png-without-data", ok(pngClaimingSize(10000)), Code::CannotDecodeContentData},
        // Its rows come in passes over the whole image: no decoder here reads it smaller.
        {"large-interlaced-png", ok(largeInterlaced), Code::CannotDecodeContentData, "The image is too large."},
        {"body-over-cap", overBodyCap, Code::CannotDecodeContentData},
    };

    for (const Case& c : cases) {
        const QByteArray path = QByteArray("/") + c.name;
        server.setResponse(path, c.response);
        const RemoteImageResult failed = load(server.url(path));
        // Each failure is checked for its code, optionally its exact message, and for leaving
        // nothing in the memory cache.
        ASSERT_FALSE(failed.isSuccess()) << c.name;
        EXPECT_EQ(failed.error().code, c.code) << c.name << ": " << failed.error().message.toStdString();
        if (c.says)
            EXPECT_EQ(failed.error().message, QString::fromUtf8(c.says)) << c.name;
        EXPECT_TRUE(memoryCache->image(server.url(path)).isNull()) << c.name;

        // The same path now serves a good PNG; a second request to the server shows the failure
        // was not kept in the disk cache either, despite max-age.
        server.setResponse(path, ok(png()));
        const RemoteImageResult retried = load(server.url(path));
        EXPECT_TRUE(retried.isSuccess()) << c.name << ": " << retried.error().message.toStdString();
        EXPECT_EQ(server.requestCount(path), 2) << c.name;
    }
}

TEST_F(RemoteImageLoaderTest, TimeoutFailsAndRetries)
{
    // 300 ms against a 3 s delay, so the request must time out.
    loader = makeLoader(300ms);
    auto slow = ok(png());
    slow.delayMs = 3000;
    server.setResponse("/slow.png", slow);

    const RemoteImageResult failed = load(server.url("/slow.png"));
    ASSERT_FALSE(failed.isSuccess());
    EXPECT_EQ(failed.error().code, Code::Network);
    EXPECT_TRUE(memoryCache->image(server.url("/slow.png")).isNull());

    server.setResponse("/slow.png", ok(png()));
    EXPECT_TRUE(load(server.url("/slow.png")).isSuccess());
    EXPECT_EQ(server.requestCount("/slow.png"), 2);
}

TEST_F(RemoteImageLoaderTest, RefusedConnectionFailsAndRetries)
{
    // Listening then closing yields a port that nothing listens on, for a refused connection.
    testsupport::HttpServer later;
    ASSERT_TRUE(later.listen());
    const quint16 port = later.port();
    later.close();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/a.png").arg(port));

    const RemoteImageResult refused = load(url);
    ASSERT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.error().code, Code::Network);
    EXPECT_EQ(refused.error().networkError, QNetworkReply::ConnectionRefusedError);

    // The same port is reused so that the retry goes to the same URL.
    if (!later.listen(port))
        GTEST_SKIP() << "port " << port << " was taken in the meantime";
    later.setResponse("/a.png", ok(png()));
    EXPECT_TRUE(load(url).isSuccess());
    EXPECT_EQ(later.requestCount("/a.png"), 1);
}

TEST_F(RemoteImageLoaderTest, UnfetchableUrlsFailWithoutRequest)
{
    // Non-HTTP schemes, relative and host-less URLs, malformed URLs and an empty one; the FTP URL
    // points at the test server's port, so any attempt would show in its requests.
    const QUrl urls[] = {
        QUrl(QStringLiteral("file:///etc/hostname")),
        QUrl(QStringLiteral("images/a.png")),
        QUrl(QStringLiteral("/a.png")),
        QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png().toBase64())),
        QUrl(QStringLiteral("ftp://127.0.0.1:%1/a.png").arg(server.port())),
        QUrl(QStringLiteral("http://[::1")),
        QUrl(QStringLiteral("http:///a.png")),
        QUrl(),
    };
    server.setResponse("/a.png", ok(png()));
    for (const QUrl& url : urls) {
        const RemoteImageResult result = load(url);
        ASSERT_FALSE(result.isSuccess()) << url.toString().toStdString();
        EXPECT_EQ(result.error().code, Code::BadServerResponse) << url.toString().toStdString();
    }
    // Not one of these reached the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RemoteImageLoaderTest, GoneRequesterIsNotCalledButDownloadIsCached)
{
    auto response = ok(png());
    response.delayMs = 100;
    server.setResponse("/a.png", response);

    // The context dies at the end of this block, before the delayed response arrives.
    bool called = false;
    {
        QObject context;
        loader->image(server.url("/a.png"), &context, [&](const RemoteImageResult&) { called = true; });
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !memoryCache->image(server.url("/a.png")).isNull(); }));
    // Gives any late callback a chance to run before checking it did not.
    testsupport::spin(50);
    EXPECT_FALSE(called);
    EXPECT_TRUE(load(server.url("/a.png")).isSuccess());
    // The later load is answered from the cache the orphaned download filled.
    EXPECT_EQ(server.requestCount("/a.png"), 1);
}

TEST_F(RemoteImageLoaderTest, DestroyingLoaderWithDownloadInFlightCallsNobody)
{
    auto response = ok(png());
    response.delayMs = 100;
    server.setResponse("/a.png", response);
    QObject context;
    bool called = false;
    loader->image(server.url("/a.png"), &context, [&](const RemoteImageResult&) { called = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount("/a.png") == 1; }));
    loader.reset();
    // 300 ms, well past the 100 ms delay, for the reply to arrive had the loader still been
    // listening.
    testsupport::spin(300);
    EXPECT_FALSE(called);
}

// Each kind of PNG is read into the smaller image with its colours: every pixel of the smaller
// image here averages a block of 4 x 4 pixels of one colour, or of two colours alternating.
TEST(ScaledPngDecoding, EveryKindOfPngAveragesIntoTheSmallerImage)
{
    // Opaque, half transparent, fully transparent and nearly white, to exercise alpha weighting.
    const QColor colours[] = {QColor(200, 40, 10), QColor(10, 220, 90, 128), QColor(0, 0, 255, 0), QColor(250, 250, 250)};
    // Blocks of 4 x 4 in four colours; the last column of blocks alternates black and white.
    QImage source(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixelColor(x, y, x >= 60 ? ((x + y) % 2 ? Qt::white : Qt::black) : colours[(x / 4 + y / 4) % 4]);
    // 64 x 48 to 16 x 12: columnStart[x] = (64x + 15) / 16 = 4x and row y goes to y / 4, so each
    // result pixel averages exactly a 4 x 4 block.
    const QSize size(16, 12);
    // The same with a colour table, the transparent colours going into the file's tRNS chunk.
    QImage palette(source.size(), QImage::Format_Indexed8);
    QList<QRgb> table;
    for (const QColor& colour : colours)
        table << colour.rgba();
    // Black and white added at indices 4 and 5 for the alternating last column.
    table << qRgb(0, 0, 0) << qRgb(255, 255, 255);
    palette.setColorTable(table);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            palette.setPixel(x, y, uint(table.indexOf(source.pixel(x, y))));

    // Two colours at one bit a pixel, in the same blocks.
    QImage bits(source.size(), QImage::Format_Mono);
    bits.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            bits.setPixel(x, y, uint(x >= 60 ? (x + y) % 2 : (x / 4 + y / 4) % 2));

    const struct Case {
        const char* name;
        QImage image;
        bool opaque;
    } cases[] = {
        {"rgba", source, false},
        {"rgba-16", source.convertToFormat(QImage::Format_RGBA64), false},
        {"rgb", source.convertToFormat(QImage::Format_RGB32), true},
        {"grey", source.convertToFormat(QImage::Format_Grayscale8), true},
        {"palette", palette, false},
        {"palette-1-bit", bits, true},
    };
    for (const Case& c : cases) {
        const ScaledPng png = decodeScaledPng(encode(c.image, "png"), size);
        ASSERT_EQ(png.status, ScaledPng::Status::decoded) << c.name << ": " << png.error.toStdString();
        ASSERT_EQ(png.image.size(), size) << c.name;
        EXPECT_EQ(png.image.hasAlphaChannel(), !c.opaque) << c.name;
        const QImage expected = c.image.convertToFormat(QImage::Format_ARGB32);
        // Each pixel is compared with the top-left pixel of its block, which is uniform except in
        // the last column.
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QColor got = png.image.pixelColor(x, y);
                // The last column averages 8 black and 8 white pixels: opaque, (8 * 255 + 8) / 16
                // = 128; with alpha, (8 * 255 * 255 + 2040) / (255 * 16) = 128.
                const QColor want = x == size.width() - 1 ? QColor(128, 128, 128) : expected.pixelColor(x * 4, y * 4);
                // Alpha within 2 and colour within 3 allow for rounding of the premultiplied
                // averages.
                EXPECT_NEAR(got.alpha(), want.alpha(), 2) << c.name << " at " << x << "," << y;
                if (want.alpha() == 0)
                    continue; // no colour to speak of
                // Converting to grey changes the channels, so only the grey level is compared.
                if (c.name == std::string("grey")) {
                    EXPECT_NEAR(qGray(got.rgb()), qGray(want.rgb()), 3) << c.name << " at " << x << "," << y;
                    continue;
                }
                EXPECT_NEAR(got.red(), want.red(), 3) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(got.green(), want.green(), 3) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(got.blue(), want.blue(), 3) << c.name << " at " << x << "," << y;
            }
        }
    }

    // What this decoder leaves to another, and what it cannot read.
    QByteArray interlaced = png(8, 8);
    // A nonzero interlace method: the decoder must report it as interlaced rather than fail.
    interlaced[28] = 1; // the interlace method in the header
    putBigEndian(interlaced, 29, crc32(interlaced.mid(12, 17)));
    EXPECT_EQ(decodeScaledPng(interlaced, {4, 4}).status, ScaledPng::Status::interlaced);
    const QByteArray whole = png(64, 48);
    // Half a file, text and an empty body must each fail with a message.
    for (const QByteArray& broken : {whole.left(whole.size() / 2), QByteArray("not a png"), QByteArray()}) {
        const ScaledPng failed = decodeScaledPng(broken, {16, 12});
        EXPECT_EQ(failed.status, ScaledPng::Status::failed);
        EXPECT_FALSE(failed.error.isEmpty());
    }
    // 65 columns asked of a 64-column image.
    EXPECT_EQ(decodeScaledPng(whole, {65, 12}).status, ScaledPng::Status::failed); // never larger
}

// A chunk this decoder has no use for is skipped as it is read, whatever length it claims: a file
// of a few hundred bytes never takes the gigabytes that its chunk claims.
TEST(ScaledPngDecoding, AChunkClaimingMoreThanTheFileHoldsTakesNoMemory)
{
    QByteArray image = png(64, 48);
    // A chunk header only, length then type, with no data and no CRC behind it.
    QByteArray claim(8, '\0');
    putBigEndian(claim, 0, 0x70000000); // 1.75 GiB
    claim.replace(4, 4, "sPLT");
    // Four bytes before "IDAT" is the start of IDAT's length field, so the claim sits just before
    // the image data; reading past its claimed length runs off the end of the file.
    image.insert(image.indexOf("IDAT") - 4, claim);
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    const ScaledPng png = decodeScaledPng(image, {16, 12});
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(png.status, ScaledPng::Status::failed);
    EXPECT_EQ(png.error, QStringLiteral("The image data is cut short."));
    // ru_maxrss counts kilobytes here, so the peak may grow by 256 MiB at most, far below the
    // claimed 1.75 GiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes more at the peak";
}

TEST(DefaultRemoteImageCacheTest, EvictsLeastRecentlyUsedWithinCountAndByteBudget)
{
    const QImage small = filled(10, 10, Qt::red); // 400 bytes
    const QUrl a("http://127.0.0.1/a"), b("http://127.0.0.1/b"), c("http://127.0.0.1/c");

    // Room for two images: reading `a` makes `b` the least recently used, so adding `c` evicts
    // `b`.
    DefaultRemoteImageCache byCount(2, 1 << 20);
    byCount.setImage(small, a);
    byCount.setImage(small, b);
    EXPECT_FALSE(byCount.image(a).isNull()); // a is now the most recently used
    byCount.setImage(small, c);
    EXPECT_FALSE(byCount.image(a).isNull());
    EXPECT_TRUE(byCount.image(b).isNull());
    EXPECT_EQ(byCount.count(), 2);

    // 1000 bytes hold two 400-byte images, so adding `c` evicts `a`, leaving 800.
    DefaultRemoteImageCache byBytes(100, 1000);
    byBytes.setImage(small, a);
    byBytes.setImage(small, b);
    byBytes.setImage(small, c);
    EXPECT_TRUE(byBytes.image(a).isNull());
    EXPECT_EQ(byBytes.totalBytes(), 800);
    // An image over the whole budget is not stored, and `b`'s earlier entry is gone too, leaving
    // only `c`'s 400 bytes.
    byBytes.setImage(filled(20, 20, Qt::red), b); // 1600 bytes: over the whole budget
    EXPECT_TRUE(byBytes.image(b).isNull());
    EXPECT_FALSE(byBytes.image(c).isNull());
    EXPECT_EQ(byBytes.totalBytes(), 400);
}

} // namespace
