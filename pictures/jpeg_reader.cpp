// JPEG through libjpeg-turbo: baseline and progressive, grey, colour, CMYK and YCCK; the ICC
// profile of the APP2 markers and the orientation of the APP1 EXIF marker. Colour and grey
// pictures are decoded straight into the bitmap's rows as blue, green, red (JCS_EXT_BGR, the
// library's fastest way out, and TBitmap's byte order).

#include "decoders.h"
#include "exif_orientation.h"
#include "picture_canvas.h"

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace crossfade {

namespace {

constexpr std::string_view kJpeg = "JPEG";

// A progressive file may hold any number of scans, each a pass over the whole picture; a
// hostile one with thousands of tiny scans would take minutes. Real files have at most a few
// dozen (libjpeg-turbo's tools refuse more than 500 too, as a limit against that).
constexpr int kMaxScans = 500;
// All the memory the library may hold at once: a progressive picture keeps every coefficient,
// about twice its pixels' bytes for colour; the bitmap itself is separate.
constexpr long kMaxLibraryMemory = static_cast<long>(kMaxPixelBytes * 3);

struct JpegErrors {
    jpeg_error_mgr manager{};
    jpeg_progress_mgr progress{};
    std::jmp_buf leave{};
    bool cut = false;  // the data ended early (the library's warning JWRN_JPEG_EOF)
    bool tooManyScans = false;
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void OnError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);  // the manager is the first member
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->leave, 1);
}

// Warnings go nowhere (the library prints them to stderr otherwise), but a cut file is one of
// them: the library would go on with grey rows, and a viewer's reader says it is cut.
void OnMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        errors->cut = true;
        OnError(info);
    }
}

void OnProgress(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->is_decompressor && decompress->input_scan_number > kMaxScans) {
        errors->tooManyScans = true;
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
        std::longjmp(errors->leave, 1);
    }
}

struct JpegDecompress {
    jpeg_decompress_struct info{};
    bool made = false;
    ~JpegDecompress()
    {
        if (made)
            jpeg_destroy_decompress(&info);
    }
};

struct Profile {
    JOCTET* bytes = nullptr;
    unsigned int size = 0;
    ~Profile() { std::free(bytes); }
};

}  // namespace

TBitmap ReadJpeg(std::span<const std::uint8_t> bytes, const PictureReadOptions& options)
{
    JpegErrors errors;
    JpegDecompress decompress;
    Profile profile;
    PictureCanvas canvas(kJpeg, options);
    jpeg_decompress_struct& info = decompress.info;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &OnError;
    errors.manager.emit_message = &OnMessage;
    errors.progress.progress_monitor = &OnProgress;
    // Every object with a destructor lives above: the longjmp back here skips none of them.
    if (setjmp(errors.leave)) {
        if (errors.cut)
            throw PictureError(PictureFault::Truncated, kJpeg);
        if (errors.manager.msg_code == JERR_OUT_OF_MEMORY && !errors.tooManyScans)
            throw PictureError(PictureFault::OutOfMemory, kJpeg);
        if (errors.manager.msg_code == JERR_IMAGE_TOO_BIG && !errors.tooManyScans)
            throw PictureError(PictureFault::TooLarge, kJpeg);
        throw PictureError(PictureFault::Corrupt, kJpeg, errors.message);
    }
    jpeg_create_decompress(&info);
    decompress.made = true;
    info.progress = &errors.progress;
    info.mem->max_memory_to_use = kMaxLibraryMemory;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);  // EXIF
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile, in pieces
    jpeg_read_header(&info, TRUE);

    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    SampleLayout layout = SampleLayout::Bgr;
    if (cmyk) {
        info.out_color_space = JCS_CMYK;  // the library turns YCCK into CMYK
        // Adobe's files (the APP14 marker) store CMYK inverted, 0 for full ink.
        layout = info.saw_Adobe_marker ? SampleLayout::CmykInverted : SampleLayout::Cmyk;
    } else {
        info.out_color_space = JCS_EXT_BGR;
    }
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            canvas.SetOrientation(ExifOrientation({marker->data, marker->data_length}));
            break;
        }
    }
    if (jpeg_read_icc_profile(&info, &profile.bytes, &profile.size))
        canvas.SetProfile({profile.bytes, profile.size});
    canvas.Start(info.image_width, info.image_height, layout, grey ? SampleColour::Grey : SampleColour::Colour);

    jpeg_start_decompress(&info);
    // Straight into the bitmap, several rows a call (the library upsamples two rows at once);
    // the samples of CMYK go through the canvas's one row.
    constexpr int kRowsACall = 16;
    const int rowsACall = layout == SampleLayout::Bgr ? kRowsACall : 1;
    JSAMPROW rows[kRowsACall];
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        const int count = std::min(rowsACall, canvas.Height() - y);
        for (int i = 0; i < count; ++i)
            rows[i] = canvas.Row(y + i);
        const auto got = static_cast<int>(jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count)));
        for (int i = 0; i < got; ++i)
            canvas.FinishRow(y + i);
    }
    // Not jpeg_finish_decompress: whatever follows the end marker (a camera's trailing data)
    // is no part of the picture.
    return canvas.Finish();
}

}  // namespace crossfade
