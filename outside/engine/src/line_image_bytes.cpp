// Tesseract hands every line image to its recogniser as PNG bytes: it writes
// the image with Leptonica's pixWriteMem() and decodes the bytes again right
// away. Nothing keeps them, yet zlib compressed them at its default level,
// which took up to a sixth of the time of reading a line. The engine defines
// pixWriteMem() itself; the program's own definition of a function comes
// before a shared library's, so Tesseract's calls arrive here. A PNG is
// written without compression (the same pixels, more bytes for a moment);
// every call goes on to Leptonica's own function.

#include <leptonica/allheaders.h>

#include <dlfcn.h>

extern "C" l_ok pixWriteMem(l_uint8** pdata, size_t* psize, PIX* pix, l_int32 format)
{
    using Write = l_ok (*)(l_uint8**, size_t*, PIX*, l_int32);
    static const Write leptonica = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "pixWriteMem"));
    if (!leptonica)
        return 1;
    if (pix && format == IFF_PNG)
        pixSetZlibCompression(pix, 0);
    return leptonica(pdata, psize, pix, format);
}
