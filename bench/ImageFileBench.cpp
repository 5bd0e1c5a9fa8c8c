// Loading and saving a 4096 x 4096 RGBA picture with every image codec, against other
// image libraries given the same format and settings: stb_image, ImageMagick on one thread
// and libvips, each where it serves the format, and oiiotool on eight threads for saving
// EXR. A peer that is not installed is left out of the build (or reported as skipped).
// Files live in /dev/shm, so that the disk's speed and the flush of a safe save do not
// decide the ratios.
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if PELM_BENCH_STB
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#endif
#if PELM_BENCH_MAGICK
#include <magick/MagickCore.h>
#endif
#if PELM_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using comms::cFormat;
using comms::cImage;

constexpr int Side = 4096;

// The folder of the run's files, removed when the program ends.
struct Scratch {
    std::string Path = "/dev/shm/pelm-image-bench-" + std::to_string(getpid());
    Scratch() { comms::cIO::CreatePath((Path + "/x").c_str()); }
    ~Scratch() { std::filesystem::remove_all(Path); }
};

const std::string &Folder() {
    static const Scratch s;
    return s.Path;
}

std::string File(const char *Name) { return Folder() + "/" + Name; }

// A gradient with noise: neither flat (which every coder squeezes for free) nor random.
const std::vector<unsigned char> &Rgba() {
    static const std::vector<unsigned char> Pixels = [] {
        std::vector<unsigned char> p(size_t(Side) * Side * 4);
        unsigned Seed = 1;
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                Seed = Seed * 1664525u + 1013904223u;
                const int Noise = int(Seed >> 29) - 4;
                const int v[4] = {x * 255 / Side, int(127 + 120 * std::sin(x * 0.01f + y * 0.02f)), y * 255 / Side,
                                  255 - ((x ^ y) & 63)};
                for (int k = 0; k < 4; k++) {
                    p[(size_t(y) * Side + x) * 4 + k] = static_cast<unsigned char>(std::clamp(v[k] + Noise, 0, 255));
                }
            }
        }
        return p;
    }();
    return Pixels;
}

const std::vector<unsigned char> &Rgb() {
    static const std::vector<unsigned char> Pixels = [] {
        std::vector<unsigned char> p(size_t(Side) * Side * 3);
        for (size_t i = 0; i < size_t(Side) * Side; i++) {
            for (int k = 0; k < 3; k++) {
                p[i * 3 + k] = Rgba()[i * 4 + k];
            }
        }
        return p;
    }();
    return Pixels;
}

// The picture as the codec takes it: RGB for JPEG, which has no alpha, else RGBA.
const cImage &Picture(const char *Ext) {
    static const cImage Image = [] {
        comms::RegisterImageCodecs();
        cImage i(cFormat::Rgba8, Side, Side, 1, 1);
        std::memcpy(i.Pixels, Rgba().data(), Rgba().size());
        return i;
    }();
    static const cImage Rgb8 = [] {
        cImage i(cFormat::Rgb8, Side, Side, 1, 1);
        std::memcpy(i.Pixels, Rgb().data(), Rgb().size());
        return i;
    }();
    return std::string(Ext) == "jpg" ? Rgb8 : Image;
}

// A file of the format written by this program, for the loads of every reader.
std::string Sample(const char *Ext) {
    const std::string Path = File((std::string("sample.") + Ext).c_str());
    if (access(Path.c_str(), R_OK) != 0) {
        comms::SaveImage(Path.c_str(), Picture(Ext));
    }
    return Path;
}

void BM_Load_ours(benchmark::State &State, const char *Ext) {
    const std::string Path = Sample(Ext);
    for (auto _ : State) {
        cImage Image;
        if (!comms::cIO::LoadImage(Path.c_str(), &Image)) {
            State.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(Image.Pixels);
    }
}

void BM_Save_ours(benchmark::State &State, const char *Ext) {
    const cImage &Image = Picture(Ext);
    const std::string Path = File((std::string("ours.") + Ext).c_str());
    for (auto _ : State) {
        if (!comms::SaveImage(Path.c_str(), Image)) {
            State.SkipWithError("save failed");
            return;
        }
    }
}

#define OURS(Ext)                                                                                                      \
    BENCHMARK_CAPTURE(BM_Load_ours, Ext, #Ext)->Unit(benchmark::kMillisecond)->UseRealTime();                          \
    BENCHMARK_CAPTURE(BM_Save_ours, Ext, #Ext)->Unit(benchmark::kMillisecond)->UseRealTime();
OURS(bmp)
OURS(tga)
OURS(png)
OURS(jpg)
OURS(tif)
OURS(dds)
OURS(exr)

#if PELM_BENCH_STB
// stb_image: BMP, TGA, PNG and JPEG loads; its writer with the same settings where it has
// them (PNG at zlib level 6, JPEG at quality 92, TGA uncompressed as ours).
void BM_Load_stb(benchmark::State &State, const char *Ext) {
    const std::string Path = Sample(Ext);
    for (auto _ : State) {
        int w, h, n;
        unsigned char *p = stbi_load(Path.c_str(), &w, &h, &n, 0);
        if (p == nullptr) {
            State.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
}

void BM_Save_stb(benchmark::State &State, const char *Ext) {
    const std::string Path = File((std::string("stb.") + Ext).c_str());
    const std::string e = Ext;
    stbi_write_png_compression_level = 6;
    stbi_write_tga_with_rle = 0;
    Rgba();
    Rgb();
    for (auto _ : State) {
        int Ok = 0;
        if (e == "png") {
            Ok = stbi_write_png(Path.c_str(), Side, Side, 4, Rgba().data(), Side * 4);
        } else if (e == "bmp") {
            Ok = stbi_write_bmp(Path.c_str(), Side, Side, 4, Rgba().data());
        } else if (e == "tga") {
            Ok = stbi_write_tga(Path.c_str(), Side, Side, 4, Rgba().data());
        } else if (e == "jpg") {
            Ok = stbi_write_jpg(Path.c_str(), Side, Side, 3, Rgb().data(), 92);
        }
        if (!Ok) {
            State.SkipWithError("save failed");
            return;
        }
    }
}
#define STB(Ext)                                                                                                       \
    BENCHMARK_CAPTURE(BM_Load_stb, Ext, #Ext)->Unit(benchmark::kMillisecond)->UseRealTime();                           \
    BENCHMARK_CAPTURE(BM_Save_stb, Ext, #Ext)->Unit(benchmark::kMillisecond)->UseRealTime();
STB(bmp)
STB(tga)
STB(png)
STB(jpg)
#endif

#if PELM_BENCH_MAGICK
// ImageMagick through its core library, limited to one thread.
void MagickStart() {
    static const bool Started = [] {
        MagickCoreGenesis("pelm-bench", MagickFalse);
        SetMagickResourceLimit(ThreadResource, 1);
        return true;
    }();
    (void)Started;
}

void BM_Load_magick(benchmark::State &State, const char *Ext) {
    MagickStart();
    const std::string Path = Sample(Ext);
    ExceptionInfo *Error = AcquireExceptionInfo();
    ImageInfo *Info = AcquireImageInfo();
    CopyMagickString(Info->filename, Path.c_str(), MaxTextExtent);
    for (auto _ : State) {
        Image *i = ReadImage(Info, Error);
        if (i == nullptr) {
            State.SkipWithError("load failed");
            break;
        }
        // Make sure the pixels are decoded, not only described.
        benchmark::DoNotOptimize(GetVirtualPixels(i, 0, Side - 1, Side, 1, Error));
        DestroyImage(i);
    }
    DestroyImageInfo(Info);
    DestroyExceptionInfo(Error);
}

void BM_Save_magick(benchmark::State &State, const char *Ext) {
    MagickStart();
    const std::string e = Ext;
    ExceptionInfo *Error = AcquireExceptionInfo();
    Image *i = e == "jpg" ? ConstituteImage(Side, Side, "RGB", CharPixel, Rgb().data(), Error)
                          : ConstituteImage(Side, Side, "RGBA", CharPixel, Rgba().data(), Error);
    ImageInfo *Info = AcquireImageInfo();
    if (e == "png") {
        Info->quality = 65; // zlib level 6, adaptive filters, as libpng's defaults
    } else if (e == "jpg") {
        Info->quality = 92;
        SetImageOption(Info, "jpeg:sampling-factor", "2x2,1x1,1x1");
        SetImageOption(Info, "sampling-factor", "2x2,1x1,1x1");
    } else if (e == "dds") {
        SetImageOption(Info, "dds:compression", "none");
        SetImageOption(Info, "dds:mipmaps", "0");
    } else if (e == "tif" || e == "tga" || e == "bmp") {
        Info->compression = NoCompression;
    } else if (e == "exr") {
        Info->compression = ZipCompression;
    }
    const std::string Path = File((std::string("magick.") + Ext).c_str());
    CopyMagickString(i->filename, Path.c_str(), MaxTextExtent);
    CopyMagickString(Info->filename, Path.c_str(), MaxTextExtent);
    for (auto _ : State) {
        if (!WriteImage(Info, i)) {
            State.SkipWithError("save failed");
            break;
        }
    }
    DestroyImageInfo(Info);
    DestroyImage(i);
    DestroyExceptionInfo(Error);
}
#define MAGICK(Ext)                                                                                                    \
    BENCHMARK_CAPTURE(BM_Load_magick, Ext, #Ext)->Unit(benchmark::kMillisecond)->UseRealTime();                        \
    BENCHMARK_CAPTURE(BM_Save_magick, Ext, #Ext)->Unit(benchmark::kMillisecond)->UseRealTime();
MAGICK(bmp)
MAGICK(tga)
MAGICK(png)
MAGICK(jpg)
MAGICK(tif)
MAGICK(dds)
MAGICK(exr)
#endif

#if PELM_BENCH_VIPS
// libvips (the library under libvips-tools) with its own threads, for JPEG and TIFF, and
// PNG and EXR loading.
void VipsStart() {
    // No operation cache: every load decodes the file again.
    static const bool Started = VIPS_INIT("pelm-bench") == 0 && (vips_cache_set_max(0), true);
    (void)Started;
}

void BM_Load_vips(benchmark::State &State, const char *Ext) {
    VipsStart();
    const std::string Path = Sample(Ext);
    for (auto _ : State) {
        VipsImage *In = vips_image_new_from_file(Path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        VipsImage *Memory = In != nullptr ? vips_image_copy_memory(In) : nullptr;
        if (Memory == nullptr) {
            State.SkipWithError("load failed");
            if (In != nullptr) {
                g_object_unref(In);
            }
            break;
        }
        g_object_unref(Memory);
        g_object_unref(In);
    }
}

void BM_Save_vips(benchmark::State &State, const char *Ext) {
    VipsStart();
    const std::string e = Ext;
    const bool Jpeg = e == "jpg";
    VipsImage *In = Jpeg ? vips_image_new_from_memory(Rgb().data(), Rgb().size(), Side, Side, 3, VIPS_FORMAT_UCHAR)
                         : vips_image_new_from_memory(Rgba().data(), Rgba().size(), Side, Side, 4, VIPS_FORMAT_UCHAR);
    const std::string Path = File((std::string("vips.") + Ext).c_str());
    for (auto _ : State) {
        int Failed = 1;
        if (Jpeg) {
            Failed = vips_jpegsave(In, Path.c_str(), "Q", 92, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, nullptr);
        } else if (e == "tif") {
            Failed = vips_tiffsave(In, Path.c_str(), "compression", VIPS_FOREIGN_TIFF_COMPRESSION_NONE, nullptr);
        }
        if (Failed) {
            State.SkipWithError("save failed");
            break;
        }
    }
    g_object_unref(In);
}
// Its PNG saving with adaptive filters (the settings of the others) takes about a minute
// here, so only its PNG loading is measured.
BENCHMARK_CAPTURE(BM_Load_vips, png, "png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Load_vips, jpg, "jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Save_vips, jpg, "jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Load_vips, tif, "tif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Save_vips, tif, "tif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Load_vips, exr, "exr")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// oiiotool on eight threads saving the same EXR picture (32-bit float RGBA, ZIP). It can
// only be timed as a whole program, so its time is that of reading and saving the file
// less that of reading it and printing its statistics alone: if anything, this counts
// the statistics against the peer's saving time.
double RunSeconds(const std::string &Command) {
    const auto t0 = std::chrono::steady_clock::now();
    const int Status = std::system(Command.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    return Status == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

void BM_Save_oiiotool(benchmark::State &State, const char *) {
    const std::string In = Sample("exr"), Out = File("oiio.exr");
    const std::string Common = "oiiotool --threads 8 \"" + In + "\"";
    for (auto _ : State) {
        const double Both = RunSeconds(Common + " -d float --compression zip -o \"" + Out + "\" >/dev/null 2>&1");
        const double Read = RunSeconds(Common + " --printstats >/dev/null 2>&1");
        if (Both < 0 || Read < 0) {
            State.SkipWithError("oiiotool not installed or failing");
            return;
        }
        State.SetIterationTime(std::max(Both - Read, 1e-6));
    }
}
BENCHMARK_CAPTURE(BM_Save_oiiotool, exr, "exr")->Unit(benchmark::kMillisecond)->UseManualTime();

// The file hub reading a 64 MB file from the page cache, against cat into /dev/null.
std::string BigFile() {
    const std::string Path = File("big.bin");
    if (access(Path.c_str(), R_OK) != 0) {
        std::vector<unsigned char> Bytes(64u << 20);
        for (size_t i = 0; i < Bytes.size(); i++) {
            Bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        }
        comms::cIO::SaveFile(Path.c_str(), Bytes.data(), Bytes.size(), false, true);
    }
    return Path;
}

void BM_LoadFile_ours(benchmark::State &State) {
    const std::string Path = BigFile();
    for (auto _ : State) {
        comms::cFile f;
        if (!comms::cIO::LoadFile(Path.c_str(), &f, true)) {
            State.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(f.GetData().ToPtr());
    }
}
BENCHMARK(BM_LoadFile_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// cat started directly (no shell), its output opened on /dev/null.
void BM_LoadFile_cat(benchmark::State &State) {
    const std::string Path = BigFile();
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    char *Argv[] = {const_cast<char *>("cat"), const_cast<char *>(Path.c_str()), nullptr};
    for (auto _ : State) {
        pid_t Child;
        int Status = -1;
        if (posix_spawnp(&Child, "cat", &Actions, nullptr, Argv, environ) != 0 || waitpid(Child, &Status, 0) < 0 ||
            Status != 0) {
            State.SkipWithError("cat failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&Actions);
}
BENCHMARK(BM_LoadFile_cat)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
