#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace trovane {

// The dark and light modules of one QR code, without its quiet zone.
struct QrModules
{
    int size = 0; // modules per side
    std::vector<bool> dark;

    bool isDark(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

// Light modules a reader needs around the code to find its edges.
inline constexpr int qrQuietZone = 4;

// Encodes the text as UTF-8 in a QR code with error correction level M: a peer
// record fills a version around 12, and M keeps its modules large enough for a phone
// held at arm's length while still surviving a glare spot or a smudged screen
// (H would make the code about a third denser for little gain on a lit screen).
// Throws when the text does not fit in a QR code.
QrModules encodeQr(const QString& text);

// The code drawn black on white in a square of at most `side` pixels, with whole
// pixels per module (no blurred edges when shown unscaled) and the quiet zone around
// it; at least one pixel per module, so a side too small gives a larger image.
QImage renderQr(const QrModules& modules, int side);

// The text of the first QR code found in the image, or nothing.
std::optional<QString> decodeQr(const QImage& image);

} // namespace trovane
