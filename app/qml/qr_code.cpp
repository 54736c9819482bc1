/*
 * Converts text to a QR code's grid of modules, the grid to an image, and an image back to text,
 * with ZXing doing the encoding and reading. The grid is a step of its own, so one code can be
 * drawn at several sizes without encoding it again. The functions share no state.
 */
#include "app/qml/qr_code.h"

// Must come before the ZXing headers: it makes their result text a UTF-8 std::string, which
// fromStdString() below expects.
#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <stdexcept>

namespace trovane {

namespace {

// zxing-cpp's scale for error correction runs from 0 to 8; 4 is level M.
constexpr int eccLevelM = 4;

} // namespace

QrModules encodeQr(const QString& text)
{
    ZXing::BitMatrix matrix;
    try {
        // Width and height 0 with no margin: one bit per module, nothing around it.
        matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                     .setEncoding(ZXing::CharacterSet::UTF8)
                     .setEccLevel(eccLevelM)
                     .setMargin(0)
                     .encode(text.toStdString(), 0, 0);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("The code cannot hold this text: ") + error.what());
    }
    QrModules modules;
    modules.size = matrix.width();
    // Stored row by row, as isDark() reads it: with 21 modules per side, x 3 and y 2 is at index
    // 45.
    modules.dark.resize(std::size_t(modules.size) * std::size_t(modules.size));
    for (int y = 0; y < modules.size; ++y)
        for (int x = 0; x < modules.size; ++x)
            modules.dark[std::size_t(y) * std::size_t(modules.size) + std::size_t(x)] = matrix.get(x, y);
    return modules;
}

QImage renderQr(const QrModules& modules, int side)
{
    const int span = modules.size + 2 * qrQuietZone;
    // The division rounds down to whole pixels. 21 modules span 29 with the quiet zone, so a side
    // of 300 gives scale 10 and an image of 290 pixels; a side of 20 gives scale 1 and 29 pixels.
    const int scale = std::max(1, side / std::max(1, span));
    QImage image(span * scale, span * scale, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int row = 0; row < image.height(); ++row) {
        // At scale 10, rows 0 to 39 give y -4 to -1 and stay white; row 40 starts module row 0.
        const int y = row / scale - qrQuietZone;
        if (y < 0 || y >= modules.size)
            continue;
        uchar* line = image.scanLine(row);
        for (int x = 0; x < modules.size; ++x)
            if (modules.isDark(x, y))
                std::fill_n(line + (qrQuietZone + x) * scale, scale, uchar(0));
    }
    return image;
}

std::optional<QString> decodeQr(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The view points into the pixels of the grey image, which must outlive the read. The line
    // length is passed because QImage pads its rows to four bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid() || result.text().empty())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

} // namespace trovane
