#include "Jpeg.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE declared

#include <QSysInfo>

#include <jpeglib.h>

namespace modcfg::widgets {

namespace {

// libjpeg reports a fatal error through error_exit, which by default calls
// exit(). Ours jumps back to the guarded step that called into the library.
// The frames skipped by the jump are libjpeg's own C frames only; the
// guarded steps hold no C++ objects with destructors.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void jumpOnError(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// A warning (corrupt data, premature end of file) counts as an error: the
// library would otherwise fill the missing part with gray.
extern "C" void jumpOnWarning(j_common_ptr cinfo, int level)
{
    if (level < 0)
        jumpOnError(cinfo);
}

// Owns the decompressor; the error manager lives as long as it does.
class Decompressor {
public:
    Decompressor()
    {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = jumpOnError;
        errors.pub.emit_message = jumpOnWarning;
        errors.message[0] = '\0';
    }
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    bool created = false;
};

// Guarded step 1: read the header and start an RGB decompression.
bool startDecompress(Decompressor& d, const unsigned char* data, unsigned long size)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, data, size);
    jpeg_read_header(&d.cinfo, TRUE);
    // The layout of QImage::Format_RGB32 (0xffRRGGBB in native byte order; the
    // alpha variants, since libjpeg leaves the X byte undefined), so
    // that the decoded image is the one a pixmap keeps, with no conversion.
    d.cinfo.out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    jpeg_start_decompress(&d.cinfo);
    return true;
}

// Guarded step 2: read every scanline into `bits`.
bool readScanlines(Decompressor& d, unsigned char* bits, long bytesPerLine)
{
    if (setjmp(d.errors.jump))
        return false;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = bits + static_cast<long>(d.cinfo.output_scanline) * bytesPerLine;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

QImage fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return QImage();
}

QString libraryMessage(const Decompressor& d)
{
    return QStringLiteral("JPEG: %1").arg(QString::fromLocal8Bit(d.errors.message));
}

} // namespace

QImage decodeJpeg(const QByteArray& data, QString* error)
{
    Decompressor d;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    if (!startDecompress(d, bytes, static_cast<unsigned long>(data.size())))
        return fail(error, libraryMessage(d));
    if (d.cinfo.output_components != 4)
        return fail(error, QStringLiteral("JPEG: unsupported colour layout"));

    QImage image(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height), QImage::Format_RGB32);
    if (image.isNull())
        return fail(error, QStringLiteral("JPEG: image too large"));
    if (!readScanlines(d, image.bits(), static_cast<long>(image.bytesPerLine())))
        return fail(error, libraryMessage(d));
    if (error)
        error->clear();
    return image;
}

} // namespace modcfg::widgets
