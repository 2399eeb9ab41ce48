#pragma once

// FFmpeg's functions as the MP4 encoder and the picture scaling call them: through tables of
// pointers filled on first use from the libraries opened then (platform/shared_library.h), so
// that a run which writes neither an MP4 file nor a scaled animation never maps FFmpeg and the
// hundred-odd libraries it needs. The headers are FFmpeg's own, so every pointer has the type
// of the function's declaration, and the sonames come from their version macros.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

namespace crossfade {

#define CROSSFADE_SONAME_VERSION(major) #major
#define CROSSFADE_SONAME(library, major) "lib" library ".so." CROSSFADE_SONAME_VERSION(major)

// The sonames of the libraries these headers are of: the major version is the soname's.
inline constexpr const char* kAvutilSoname = CROSSFADE_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
inline constexpr const char* kAvcodecSoname = CROSSFADE_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
inline constexpr const char* kAvformatSoname = CROSSFADE_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);
inline constexpr const char* kSwscaleSoname = CROSSFADE_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR);

// Each library's functions, each named once: its pointer's type, the table's member and the
// name it is looked up by come from that one name and so cannot disagree. The members keep the
// functions' own names, so a call reads as FFmpeg's documentation spells it.
#define CROSSFADE_AVUTIL_FUNCTIONS(X)                                                                          \
    X(avutil_version) X(av_strerror) X(av_log_set_level) X(av_freep) X(av_strdup) X(av_frame_alloc)           \
    X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable) X(av_reduce) X(av_dict_set)             \
    X(av_dict_set_int) X(av_dict_free)
#define CROSSFADE_AVCODEC_FUNCTIONS(X)                                                                         \
    X(avcodec_version) X(avcodec_find_encoder_by_name) X(avcodec_alloc_context3) X(avcodec_open2)            \
    X(avcodec_free_context) X(avcodec_parameters_from_context) X(avcodec_send_frame)                          \
    X(avcodec_receive_packet) X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts)
#define CROSSFADE_AVFORMAT_FUNCTIONS(X)                                                                        \
    X(avformat_version) X(avformat_alloc_output_context2) X(avformat_new_stream) X(avio_open2) X(avio_closep) \
    X(avformat_free_context) X(avformat_write_header) X(av_write_trailer) X(av_interleaved_write_frame)
#define CROSSFADE_SWSCALE_FUNCTIONS(X) X(swscale_version) X(sws_getContext) X(sws_scale) X(sws_freeContext)

#define CROSSFADE_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;

// libswscale alone: what scaling the pictures needs (with libavutil, which it loads itself).
struct SwscaleFunctions {
    CROSSFADE_SWSCALE_FUNCTIONS(CROSSFADE_FUNCTION_POINTER)
};

// The four libraries: what the MP4 encoder needs.
struct FfmpegFunctions : SwscaleFunctions {
    CROSSFADE_AVUTIL_FUNCTIONS(CROSSFADE_FUNCTION_POINTER)
    CROSSFADE_AVCODEC_FUNCTIONS(CROSSFADE_FUNCTION_POINTER)
    CROSSFADE_AVFORMAT_FUNCTIONS(CROSSFADE_FUNCTION_POINTER)
};

// The tables, filled on the first call (once, whichever thread comes first) and the same ever
// after. Throws the platform's LibraryLoad error naming the library that is missing or lacks a
// function; the next call tries again.
const SwscaleFunctions& Swscale();
const FfmpegFunctions& Ffmpeg();

}  // namespace crossfade
