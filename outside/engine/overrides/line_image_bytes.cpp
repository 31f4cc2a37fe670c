// Tesseract hands every line image to its recogniser as PNG bytes: it writes
// the image with Leptonica's pixWriteMem() and decodes the bytes again right
// away with pixReadMem(). Nothing keeps them, yet zlib, the PNG filters and
// checksums took up to a sixth of the time of reading a line. The engine
// defines both functions itself; the program's own definition of a function
// comes before a shared library's, so Tesseract's calls arrive here.
//
// A grey image asked for as PNG is written as binary PGM instead, row by row
// from the image's words, and such a PGM is read back the same way: the same
// pixels, without a byte-by-byte pass through a stream. The bytes are a
// standard PGM, which Leptonica's own reader reads alike. Any other PNG is
// written without compression; every other call goes on to Leptonica's own
// function, and so does every call that does not come from libtesseract.

#include "library_caller.h"

#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isPlainGrey(PIX* pix)
{
    return pixGetDepth(pix) == 8 && pixGetSpp(pix) == 1 && !pixGetColormap(pix);
}

// Leptonica keeps 8-bit pixels in 32-bit words, the first pixel in the most
// significant byte: on this little-endian machine, every word's bytes are in
// reverse order.
void copyRowOut(const l_uint32* words, int width, l_uint8* out)
{
    const int whole = width / 4;
    for (int i = 0; i < whole; ++i) {
        const l_uint32 word = __builtin_bswap32(words[i]);
        std::memcpy(out + 4 * i, &word, 4);
    }
    for (int x = whole * 4; x < width; ++x)
        out[x] = GET_DATA_BYTE(words, x);
}

void copyRowIn(const l_uint8* in, int width, l_uint32* words)
{
    const int whole = width / 4;
    for (int i = 0; i < whole; ++i) {
        l_uint32 word;
        std::memcpy(&word, in + 4 * i, 4);
        words[i] = __builtin_bswap32(word);
    }
    for (int x = whole * 4; x < width; ++x)
        SET_DATA_BYTE(words, x, in[x]);
}

l_ok writeGrey(l_uint8** pdata, size_t* psize, PIX* pix)
{
    const int width = pixGetWidth(pix);
    const int height = pixGetHeight(pix);
    char header[64];
    const int headerSize = std::snprintf(header, sizeof header, "P5\n%d %d\n255\n", width, height);
    const size_t size = size_t(headerSize) + size_t(width) * size_t(height);
    auto* data = static_cast<l_uint8*>(std::malloc(size));
    if (!data)
        return 1;
    std::memcpy(data, header, size_t(headerSize));
    const l_uint32* words = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < height; ++y)
        copyRowOut(words + size_t(y) * size_t(wpl), width, data + headerSize + size_t(y) * size_t(width));
    *pdata = data;
    *psize = size;
    return 0;
}

// A decimal number of at most six digits at `at`, followed by `end`.
bool readNumber(const l_uint8* data, size_t size, size_t& at, char end, int& value)
{
    value = 0;
    const size_t start = at;
    while (at < size && at - start < 6 && data[at] >= '0' && data[at] <= '9')
        value = value * 10 + (data[at++] - '0');
    return at > start && at < size && data[at++] == l_uint8(end);
}

// A PGM exactly as writeGrey() writes it ("P5\n<width> <height>\n255\n" and
// the pixels), or nullptr.
PIX* readGrey(const l_uint8* data, size_t size)
{
    int width = 0, height = 0, maximum = 0;
    size_t used = 3;
    if (size < 3 || std::memcmp(data, "P5\n", 3) != 0 || !readNumber(data, size, used, ' ', width)
        || !readNumber(data, size, used, '\n', height) || !readNumber(data, size, used, '\n', maximum)
        || maximum != 255 || width <= 0 || height <= 0 || size - used != size_t(width) * size_t(height))
        return nullptr;
    PIX* pix = pixCreate(width, height, 8);
    if (!pix)
        return nullptr;
    l_uint32* words = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < height; ++y)
        copyRowIn(data + used + size_t(y) * size_t(width), width, words + size_t(y) * size_t(wpl));
    pixSetInputFormat(pix, IFF_PNM);
    return pix;
}

} // namespace

extern "C" l_ok pixWriteMem(l_uint8** pdata, size_t* psize, PIX* pix, l_int32 format)
{
    using Write = l_ok (*)(l_uint8**, size_t*, PIX*, l_int32);
    static const Write own = Overrides::libraryDefinition<Write>("pixWriteMem");
    if (pix && pdata && psize && format == IFF_PNG && Overrides::fromServedLibrary(__builtin_return_address(0))) {
        if (isPlainGrey(pix))
            return writeGrey(pdata, psize, pix);
        pixSetZlibCompression(pix, 0);
    }
    return own ? own(pdata, psize, pix, format) : 1;
}

extern "C" PIX* pixReadMem(const l_uint8* data, size_t size)
{
    using Read = PIX* (*)(const l_uint8*, size_t);
    static const Read own = Overrides::libraryDefinition<Read>("pixReadMem");
    if (data && Overrides::fromServedLibrary(__builtin_return_address(0)))
        if (PIX* pix = readGrey(data, size))
            return pix;
    return own ? own(data, size) : nullptr;
}
