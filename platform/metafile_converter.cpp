#include "metafile_converter.h"

#include "contained_child.h"
#include "file_io.h"

#include "byte_reader.h"
#include "metafile.h"
#include "metafile_raster.h"
#include "picture_memory.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace crossfade {

namespace {

constexpr const char* kInputName[] = {"in.emf", "in.wmf"};
constexpr const char* kOutputName = "out.svg";
constexpr const char* kDrawingName = "in.svg";  // a drawing handed to the renderer alone
constexpr const char* kRasterName = "out.raster";
// Where an installed renderer lies, from the folder of the program that runs it.
constexpr const char* kRendererInstallFolder = "../libexec/crossfade";

std::mutex overrideMutex;
std::array<std::optional<ConverterOverride>, 2> overrides;
std::optional<RendererOverride> rendererOverride;

std::size_t FormatIndex(MetafileFormat format)
{
    return format == MetafileFormat::Emf ? 0 : 1;
}

// The arguments each converter takes. Both get the file names relative to the folder they
// run in: the user's path never reaches the child at all.
std::vector<std::string> ConverterArguments(MetafileFormat format, const std::string& program)
{
    const std::string input = kInputName[FormatIndex(format)];
    if (format == MetafileFormat::Emf)
        return {program, "-i", input, "-o", kOutputName};
    return {program, "-o", kOutputName, input};
}


void WriteInput(const std::string& path, std::span<const std::byte> bytes)
{
    const Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        throw MetafileError(MetafileFault::ConverterFailed);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.Get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw MetafileError(MetafileFault::ConverterFailed);
        written += static_cast<std::size_t>(count);
    }
}

// Reads `size` bytes from `offset`; a file that ends sooner is a bad output.
void ReadExactly(int file, void* data, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pread(file, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw MetafileError(MetafileFault::BadOutput);
        done += static_cast<std::size_t>(count);
    }
}

// Opens a child's output file without following a link (a converter may leave one to any
// file of the user's); a negative descriptor when there is none.
int OpenOutput(const std::string& path)
{
    // Without blocking: opening a pipe left in the drawing's place would wait for a writer
    // for ever. A regular file reads the same with the flag as without.
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// The size of a child's output file, which must be a regular file.
std::uint64_t OutputSize(const Descriptor& file)
{
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        throw MetafileError(MetafileFault::BadOutput);
    return static_cast<std::uint64_t>(status.st_size);
}

// A drawing, before anyone reads it: not empty, and within the converter's output limit.
std::size_t CheckDrawing(const Descriptor& file, std::uint64_t limit)
{
    const std::uint64_t size = OutputSize(file);
    if (size == 0 || size > limit)
        throw MetafileError(MetafileFault::BadOutput);
    return static_cast<std::size_t>(size);
}

bool WithinPictureLimits(PixelSize size)
{
    return size.width >= 1 && size.width <= kMaxMetafilePixels && size.height >= 1 &&
           size.height <= kMaxMetafilePixels;
}

// The renderer's raster file (see metafile_raster.h), checked before its pixels are given
// room: the header's size within the limits (and the one asked for), and the file exactly
// as long as the header and those pixels.
MetafileRaster ReadRaster(const std::string& path, const std::optional<PixelSize>& expected)
{
    const Descriptor file(OpenOutput(path));
    const std::uint64_t fileBytes = OutputSize(file);
    if (fileBytes < kRasterHeaderBytes)
        throw MetafileError(MetafileFault::BadOutput);
    std::array<std::uint8_t, kRasterHeaderBytes> headerBytes{};
    ReadExactly(file.Get(), headerBytes.data(), headerBytes.size(), 0);
    ByteReader header(headerBytes);
    const std::uint32_t width = header.ReadU32Le();
    const std::uint32_t height = header.ReadU32Le();
    if (width < 1 || width > kMaxMetafilePixels || height < 1 || height > kMaxMetafilePixels)
        throw MetafileError(MetafileFault::BadOutput);
    MetafileRaster raster;
    raster.size = {static_cast<int>(width), static_cast<int>(height)};
    if (expected && raster.size != *expected)
        throw MetafileError(MetafileFault::BadOutput);
    // Both sides are at most kMaxMetafilePixels, so the product is at most 64 MiB.
    const std::size_t pixelBytes = kRasterPixelBytes * width * height;
    if (fileBytes != kRasterHeaderBytes + pixelBytes)
        throw MetafileError(MetafileFault::BadOutput);
    try {
        raster.pixels = AllocateSharedPictureMemory(pixelBytes);
    } catch (const std::bad_alloc&) {
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    }
    ReadExactly(file.Get(), raster.pixels.get(), pixelBytes, static_cast<off_t>(kRasterHeaderBytes));
    return raster;
}

// A program to run as a contained child, and what it may use.
struct ChildProgram {
    std::string path;
    ConverterLimits limits;
};

// The converter for `format`, with the program's limits for a metafile of `metafileBytes`
// (a test's own, when it set an override). Throws ConverterMissing.
ChildProgram FindConverter(MetafileFormat format, std::size_t metafileBytes)
{
    std::optional<ConverterOverride> override;
    {
        const std::lock_guard lock(overrideMutex);
        override = overrides[FormatIndex(format)];
    }
    ChildProgram converter;
    converter.limits.timeLimit = MetafileTimeLimit(metafileBytes);
    if (override) {
        converter.limits = override->limits;
        converter.path = IsExecutableFile(override->program) ? override->program : std::string();
    } else {
        const char* path = std::getenv("PATH");
        converter.path = FindExecutable(ConverterName(format), path ? path : "");
    }
    if (converter.path.empty())
        throw MetafileError(MetafileFault::ConverterMissing);
    return converter;
}

// Runs the converter in `folder`, which holds the metafile; it leaves its drawing there.
void RunConverter(MetafileFormat format, const ChildProgram& converter, const PrivateFolder& folder)
{
    const ChildResult result = RunChild(ConverterArguments(format, converter.path), folder.Path(), converter.limits);
    if (result.end == ChildEnd::TimedOut)
        throw MetafileError(MetafileFault::ConverterTimedOut);
    if (result.end != ChildEnd::Exited || result.exitCode != 0)
        throw MetafileError(MetafileFault::ConverterFailed);
}

// The renderer, and a test's limits for it when it set an override with some.
struct RendererProgram {
    std::string path;
    std::optional<ConverterLimits> limits;
};

RendererProgram FindRendererProgram()
{
    std::optional<RendererOverride> override;
    {
        const std::lock_guard lock(overrideMutex);
        override = rendererOverride;
    }
    RendererProgram renderer;
    if (override) {
        renderer.path = IsExecutableFile(override->program) ? override->program : std::string();
        renderer.limits = override->limits;
    } else {
        // The system's own record of the executable, not argv[0]: that may be a bare name
        // found on PATH, or a path from the working folder.
        std::error_code error;
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        renderer.path = error ? std::string() : FindRendererFor(executable.string());
    }
    if (renderer.path.empty())
        throw MetafileError(MetafileFault::ConverterMissing);
    return renderer;
}

void CheckRequest(const RasterRequest& request)
{
    if (request.pictureSize && !WithinPictureLimits(*request.pictureSize))
        throw MetafileError(MetafileFault::BadOutput);
}

// A number as the renderer reads it back (std::from_chars): the shortest text that gives
// the same double, whatever the locale.
std::string NumberText(double value)
{
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

std::vector<std::string> RendererArguments(const std::string& program, const RasterRequest& request)
{
    std::vector<std::string> arguments{program, kRasterName};
    if (request.viewBox) {
        const DrawingRect& box = *request.viewBox;
        arguments.insert(arguments.end(), {"--view-box", NumberText(box.left), NumberText(box.top),
                                           NumberText(box.width), NumberText(box.height)});
    }
    if (request.pictureSize) {
        arguments.insert(arguments.end(), {"--size", std::to_string(request.pictureSize->width),
                                           std::to_string(request.pictureSize->height)});
    }
    if (!request.font.empty())
        arguments.insert(arguments.end(), {"--font", request.font});
    return arguments;
}

// Runs the renderer in `folder` over the drawing, which is its standard input, with what is
// left until `deadline` (at least kRendererTimeFloor), and reads the raster it writes there.
MetafileRaster RunRenderer(const RendererProgram& renderer, const PrivateFolder& folder, const Descriptor& drawing,
                           const RasterRequest& request, std::chrono::steady_clock::time_point deadline)
{
    ConverterLimits limits;
    if (renderer.limits) {
        limits = *renderer.limits;
    } else {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        limits.timeLimit = std::max(left, kRendererTimeFloor);
        limits.outputBytes = kMaxRasterBytes;
    }
    const ChildResult result =
        RunChild(RendererArguments(renderer.path, request), folder.Path(), limits, drawing.Get());
    if (result.end == ChildEnd::TimedOut)
        throw MetafileError(MetafileFault::ConverterTimedOut);
    if (result.end != ChildEnd::Exited)
        throw MetafileError(MetafileFault::ConverterFailed);
    if (result.exitCode == kRendererBadDrawing)
        throw MetafileError(MetafileFault::BadOutput);
    if (result.exitCode != 0)
        throw MetafileError(MetafileFault::ConverterFailed);
    return ReadRaster(folder.File(kRasterName), request.pictureSize);
}

constexpr std::string_view kFolderPrefix = "crossfade-metafile";

// The folder a metafile's children share: the metafile, the drawing and the raster.
PrivateFolder MakePrivateFolder()
{
    std::optional<PrivateFolder> folder = PrivateFolder::Create(kFolderPrefix);
    if (!folder)
        throw MetafileError(MetafileFault::ConverterFailed);
    return std::move(*folder);
}

}  // namespace

std::string_view ConverterName(MetafileFormat format)
{
    return format == MetafileFormat::Emf ? "emf2svg-conv" : "wmf2svg";
}

void SetConverterOverride(MetafileFormat format, std::optional<ConverterOverride> override)
{
    const std::lock_guard lock(overrideMutex);
    overrides[FormatIndex(format)] = std::move(override);
}

void SetRendererOverride(std::optional<RendererOverride> override)
{
    const std::lock_guard lock(overrideMutex);
    rendererOverride = std::move(override);
}

void RemoveStaleMetafileFolders(const std::string& base)
{
    // Every file the program writes in the folder, and each child's output.
    static constexpr std::string_view kOurFiles[] = {kInputName[0], kInputName[1], kOutputName, kDrawingName, kRasterName};
    RemoveStalePrivateFolders(base, kFolderPrefix, kOurFiles);
}

std::chrono::milliseconds MetafileTimeLimit(std::size_t bytes)
{
    return std::chrono::milliseconds(1000 + bytes * 1000 / (std::size_t{1} << 20));
}

std::string FindRendererFor(std::string_view executable)
{
    const std::filesystem::path program(executable);
    if (!program.is_absolute())
        return {};
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / kRendererName, folder / kRendererInstallFolder / kRendererName}) {
        if (IsExecutableFile(candidate.string()))
            return candidate.string();
    }
    return {};
}

MetafileRaster DrawMetafile(MetafileFormat format, std::span<const std::uint8_t> metafile,
                            const RasterRequest& request)
{
    CheckRequest(request);
    const auto deadline = std::chrono::steady_clock::now() + MetafileTimeLimit(metafile.size());
    const ChildProgram converter = FindConverter(format, metafile.size());
    const RendererProgram renderer = FindRendererProgram();
    const PrivateFolder folder = MakePrivateFolder();
    WriteInput(folder.File(kInputName[FormatIndex(format)]), std::as_bytes(metafile));
    RunConverter(format, converter, folder);
    const Descriptor drawing(OpenOutput(folder.File(kOutputName)));
    CheckDrawing(drawing, converter.limits.outputBytes);
    return RunRenderer(renderer, folder, drawing, request, deadline);
}

MetafileRaster DrawSvg(std::string_view svg, const RasterRequest& request)
{
    CheckRequest(request);
    const auto deadline = std::chrono::steady_clock::now() + MetafileTimeLimit(svg.size());
    const RendererProgram renderer = FindRendererProgram();
    const PrivateFolder folder = MakePrivateFolder();
    WriteInput(folder.File(kDrawingName), std::as_bytes(std::span(svg.data(), svg.size())));
    const Descriptor drawing(OpenOutput(folder.File(kDrawingName)));
    CheckDrawing(drawing, ConverterLimits{}.outputBytes);
    return RunRenderer(renderer, folder, drawing, request, deadline);
}

}  // namespace crossfade
