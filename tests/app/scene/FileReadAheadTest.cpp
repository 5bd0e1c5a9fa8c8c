#include "app/scene/FileReadAhead.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// Waits up to ten seconds for the read-ahead to have asked for Bytes.
bool AskedUpTo(const FileReadAhead &r, uint64_t Bytes) {
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r.Asked() < Bytes) {
        if (std::chrono::steady_clock::now() > Until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

// The whole file is read ahead in order from the start given, held before or not, also when
// the reader never reports progress (the file is smaller than the window); the last piece is
// short.
TEST(FileReadAhead, ReadsTheFileToItsEnd) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("data.bin");
    const uint64_t Size = 3 * FileReadAhead::Piece + 12345;
    ASSERT_TRUE(pelmtest::WriteFile(Path, std::string(size_t(Size), 'x')));
    for (uint64_t From : {uint64_t(0), FileReadAhead::Piece + 7}) {
        FileReadAhead r(Path.c_str(), Size, From);
        ASSERT_TRUE(r.Started());
        EXPECT_TRUE(AskedUpTo(r, Size)) << From;
        EXPECT_EQ(r.Asked(), Size);
    }
}

// Nothing starts without a file or past its end.
TEST(FileReadAhead, StartsOnlyOnAFile) {
    pelmtest::TempDir Dir;
    EXPECT_FALSE(FileReadAhead(Dir.File("missing.bin").c_str(), 100).Started());
    EXPECT_FALSE(FileReadAhead(nullptr, 100).Started());
    EXPECT_FALSE(FileReadAhead(Dir.Path().c_str(), 100).Started());
    const std::string Path = Dir.File("data.bin");
    ASSERT_TRUE(pelmtest::WriteFile(Path, std::string(1000, 'x')));
    EXPECT_FALSE(FileReadAhead(Path.c_str(), 1000, 1000).Started());
}

// The reads stay a window past the reader and go on as it moves; stopping while they wait for
// it does not wait for the reader.
TEST(FileReadAhead, KeepsAWindowPastTheReader) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("data.bin");
    constexpr uint64_t P = FileReadAhead::Piece;
    const uint64_t Size = 4 * P + 100;
    ASSERT_TRUE(pelmtest::WriteFile(Path, std::string(size_t(Size), 'x')));
    {
        FileReadAhead r(Path.c_str(), Size, 0, P);
        ASSERT_TRUE(AskedUpTo(r, 2 * P));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(r.Asked(), 2 * P);
        r.Reached(3 * P);
        EXPECT_TRUE(AskedUpTo(r, Size));
    }
    // Destroyed while its reads wait: a hang here ends the test by its timeout.
    {
        FileReadAhead r(Path.c_str(), Size, 0, P);
        ASSERT_TRUE(AskedUpTo(r, 2 * P));
    }
}
