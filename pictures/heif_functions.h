#pragma once

// libheif's functions as the HEIF and AVIF reader calls them: through a table of pointers
// filled from the library when the first such picture is read (platform/shared_library.h), so
// that a run of other pictures never maps libheif and the decoders it needs (libde265, dav1d,
// libaom and theirs). The header is libheif's own, so every pointer has the type of the
// function's declaration, and the soname comes from its version macro.

#include <libheif/heif.h>

#include <string>

namespace crossfade {

// "libheif.so.1": libheif's soname carries the major version of its numeric version.
std::string HeifSoname();

// The functions, each named once: its pointer's type, the table's member and the name it is
// looked up by come from that one name and so cannot disagree. The members keep the functions'
// own names, so a call reads as libheif's header spells it.
#define CROSSFADE_HEIF_FUNCTIONS(X)                                                                            \
    X(heif_get_version_number) X(heif_have_decoder_for_format) X(heif_context_alloc) X(heif_context_free)     \
    X(heif_context_set_maximum_image_size_limit) X(heif_context_read_from_memory_without_copy)               \
    X(heif_context_get_primary_image_handle) X(heif_image_handle_release) X(heif_image_handle_get_width)     \
    X(heif_image_handle_get_height) X(heif_image_handle_get_color_profile_type)                               \
    X(heif_image_handle_get_raw_color_profile_size) X(heif_image_handle_get_raw_color_profile)               \
    X(heif_image_handle_has_alpha_channel) X(heif_image_handle_get_luma_bits_per_pixel)                      \
    X(heif_decoding_options_alloc) X(heif_decoding_options_free) X(heif_decode_image) X(heif_image_release)   \
    X(heif_image_get_plane_readonly) X(heif_image_get_width) X(heif_image_get_height)                         \
    X(heif_image_get_bits_per_pixel_range)

#define CROSSFADE_HEIF_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;

struct HeifFunctions {
    CROSSFADE_HEIF_FUNCTIONS(CROSSFADE_HEIF_FUNCTION_POINTER)
};

// The table, filled on the first call (once, whichever thread comes first) and the same ever
// after. Throws the platform's LibraryLoad error when libheif is missing or lacks a function;
// the next call tries again.
const HeifFunctions& Heif();

}  // namespace crossfade
