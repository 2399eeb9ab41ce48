#pragma once

// The metafile renderer this build made, for the test programs that draw metafiles. They do
// not run beside it, where the readers look for it (FindRendererFor), so they name it: the
// program's CMakeLists.txt gives its path as CROSSFADE_METAFILE_RENDERER
// ("$<TARGET_FILE:crossfade-metafile-renderer>") and sees that it is built first.
//
// Every test file that draws a metafile includes this; the environment below is then
// registered once for the whole program, however many of its files include it.

#include "metafile_converter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#ifndef CROSSFADE_METAFILE_RENDERER
#error "A test program that draws metafiles names the build's renderer as CROSSFADE_METAFILE_RENDERER."
#endif

namespace crossfade::test {

inline RendererOverride BuildRenderer()
{
    return {CROSSFADE_METAFILE_RENDERER, std::nullopt};
}

// Points the readers at the build's renderer before the first test, and away after the last.
class RendererEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SetRendererOverride(BuildRenderer()); }
    void TearDown() override { SetRendererOverride(std::nullopt); }
};

// An inline variable: one for the program, initialised before main, whichever files include it.
inline ::testing::Environment* const kRendererEnvironment =
    ::testing::AddGlobalTestEnvironment(new RendererEnvironment);

// Runs `program` as the renderer, within `limits` when given, and then the build's again.
class ScopedRenderer {
public:
    explicit ScopedRenderer(const std::string& program, std::optional<ConverterLimits> limits = std::nullopt)
    {
        SetRendererOverride(RendererOverride{program, limits});
    }
    ~ScopedRenderer() { SetRendererOverride(BuildRenderer()); }
    ScopedRenderer(const ScopedRenderer&) = delete;
    ScopedRenderer& operator=(const ScopedRenderer&) = delete;
};

}  // namespace crossfade::test
