// Tesseract hands every line image to its recogniser as PNG bytes: it writes
// the image with Leptonica's pixWriteMem() and decodes the bytes again right
// away. Nothing keeps them, yet zlib, the PNG filters and checksums took up
// to a sixth of the time of reading a line. The engine defines pixWriteMem()
// itself; the program's own definition of a function comes before a shared
// library's, so Tesseract's calls arrive here. A grey image asked for as PNG
// is written as binary PGM instead, which pixReadMem() recognises by its
// header and reads back with the same pixels; any other PNG is written
// without compression. Every call goes on to Leptonica's own function.

#include <leptonica/allheaders.h>

#include <dlfcn.h>

extern "C" l_ok pixWriteMem(l_uint8** pdata, size_t* psize, PIX* pix, l_int32 format)
{
    using Write = l_ok (*)(l_uint8**, size_t*, PIX*, l_int32);
    static const Write leptonica = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "pixWriteMem"));
    if (!leptonica)
        return 1;
    if (pix && format == IFF_PNG) {
        if (pixGetDepth(pix) == 8 && pixGetSpp(pix) == 1 && !pixGetColormap(pix))
            format = IFF_PNM;
        else
            pixSetZlibCompression(pix, 0);
    }
    return leptonica(pdata, psize, pix, format);
}
