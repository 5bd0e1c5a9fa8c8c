// Every damaged file a fuzzer found, kept in the corpus folders under tests/fuzz, is refused by
// its reader without asking for far more memory than the file could hold.
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cCodecDds.h"
#include "comms/image/cCodecJpeg.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cCodecTga.h"
#include "comms/image/cCodecTiff.h"
#include "comms/image/cImage.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocation hooks (its header is not installed with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Allocate)(const volatile void *, size_t),
                                                         void (*Free)(const volatile void *));
// Without the address sanitizer the macro stays undefined and counts as 0 in #if, so the memory
// limit is not checked but the refusals still are.
#define PELM_ALLOCATION_HOOK 1
#endif

namespace {

// The largest single request since the last reset, not a sum. Atomic because allocations may come
// from several threads.
std::atomic<size_t> s_Largest{0};

#if PELM_ALLOCATION_HOOK
// Must not allocate, or it would call itself. A failed exchange reloads Seen: with Size 100 and
// Seen 40, another thread storing 120 ends the loop and keeps 120.
void OnAllocate(const volatile void *, size_t Size) {
    size_t Seen = s_Largest.load();
    while (Size > Seen && !s_Largest.compare_exchange_weak(Seen, Size)) {
    }
}
void OnFree(const volatile void *) {}
#endif

void Quiet(comms::cLogLevel, const char *) {}

} // namespace

TEST(RegressionFiles, RefusedWithoutHugeAllocations) {
#if PELM_ALLOCATION_HOOK
    // The hooks stay for the rest of the run (they cannot be taken out); they only record.
    static const bool Installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
    ASSERT_TRUE(Installed);
#endif
    const auto Saved = comms::cCoreHooks::LogLine;
    comms::cCoreHooks::LogLine = Quiet;
    const struct {
        const char *Folder;
        std::unique_ptr<comms::cIO::ImageCodec> Codec;
        const char *Name;
    } Readers[] = {
        {"fuzz_png", std::make_unique<comms::cCodecPng>(), "f.png"},
        {"fuzz_exr", std::make_unique<comms::cCodecTiff>(), "f.exr"},
        {"fuzz_tiff", std::make_unique<comms::cCodecTiff>(), "f.tif"},
        {"fuzz_jpeg", std::make_unique<comms::cCodecJpeg>(), "f.jpg"},
        {"fuzz_bmp_read", std::make_unique<comms::cCodecBmp>(), "f.bmp"},
        {"fuzz_tga_read", std::make_unique<comms::cCodecTga>(), "f.tga"},
        {"fuzz_dds_read", std::make_unique<comms::cCodecDds>(), "f.dds"},
    };
    int Files = 0;
    for (const auto &r : Readers) {
        const std::filesystem::path Folder = pelmtest::SourceDir() + "/tests/fuzz/corpus/" + r.Folder;
        for (const auto &Each : std::filesystem::directory_iterator(Folder)) {
            // Other corpus files may be valid pictures, so they are not held to being refused.
            if (Each.path().filename().string().rfind("regression-", 0) != 0) {
                continue;
            }
            const std::string Bytes = pelmtest::ReadFile(Each.path().string());
            comms::cFile File;
            File.Copy(Bytes.data(), static_cast<int>(Bytes.size()), r.Name);
            comms::cImage Image;
            // Reset after the file is read and copied, so that the test's own buffers do not count
            // against the codec.
            s_Largest = 0;
            EXPECT_FALSE(r.Codec->Decode(File, &Image)) << Each.path();
            EXPECT_TRUE(Image.IsEmpty()) << Each.path();
#if PELM_ALLOCATION_HOOK
            // 64 << 20 is 67108864 bytes (64 MiB), the bound for one allocation while this file is
            // decoded.
            EXPECT_LT(s_Largest.load(), size_t(64) << 20) << Each.path();
#endif
            Files++;
        }
    }
    // Keeps the test from passing with nothing checked when the folders hold no matching files.
    EXPECT_GE(Files, 3);
    comms::cCoreHooks::LogLine = Saved;
}
