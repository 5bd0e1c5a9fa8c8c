#include "app/utils/MT_ChunksWriter.h"

#include "app/core/BinStream.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

using pelmtest::ReadFile;
using pelmtest::TempDir;
using pelmtest::WriteFile;

class BackgroundWriter : public testing::Test {
protected:
    void SetUp() override {
        MT_ChunksWriter::Install();
        MT_ChunksWriter::SkipMode = false;
        ASSERT_EQ(MT_ChunksWriter::EndAll(), 0) << "an earlier test left a failure behind";
    }
    void TearDown() override {
        MT_ChunksWriter::SkipMode = false;
        MT_ChunksWriter::EndAll();
    }
    // The names in the folder, to find stray temporary files.
    static int FileCount(const std::string &Folder) {
        int n = 0;
        for (const char *Name : {"target", "target.bin", "direct.bin"}) {
            n += ::access((Folder + "/" + Name).c_str(), F_OK) == 0 ? 1 : 0;
        }
        return n;
    }
};

// Fills Block with bytes that differ from block to block at almost no cost.
void FillBlock(std::vector<unsigned char> &Block, uint64_t Index) {
    for (size_t i = 0; i < Block.size(); i += 4096) {
        const uint64_t Mark = Index * 2654435761u + i;
        std::memcpy(&Block[i], &Mark, sizeof Mark);
    }
}

bool SameFiles(const std::string &A, const std::string &B) {
    const int Fa = ::open(A.c_str(), O_RDONLY);
    const int Fb = ::open(B.c_str(), O_RDONLY);
    std::vector<unsigned char> Ba(1 << 22), Bb(1 << 22);
    bool Same = Fa != -1 && Fb != -1;
    while (Same) {
        const ssize_t Ra = ::read(Fa, Ba.data(), Ba.size());
        ssize_t Rb = 0;
        while (Rb < Ra) { // read B to the same length
            const ssize_t r = ::read(Fb, Bb.data() + Rb, size_t(Ra - Rb));
            if (r <= 0) {
                break;
            }
            Rb += r;
        }
        Same = Ra == Rb && std::memcmp(Ba.data(), Bb.data(), size_t(Ra)) == 0;
        if (Ra <= 0) {
            break;
        }
    }
    ::close(Fa);
    ::close(Fb);
    return Same;
}

} // namespace

// 1 GiB in writes of uneven sizes (some larger than the stream's buffer): the background
// file equals the one written directly, and the old file stays until the final move.
TEST_F(BackgroundWriter, LargeFileMatchesDirectWriteAndReplacesOnlyAtTheEnd) {
    TempDir Dir;
    const uint64_t Total = uint64_t(1) << 30;
    struct statvfs Disk;
    if (::statvfs(Dir.Path().c_str(), &Disk) == 0 && uint64_t(Disk.f_bavail) * Disk.f_frsize < 3 * Total) {
        GTEST_SKIP() << "needs 3 GiB free beside the temporary folder for two 1 GiB files";
    }
    const std::string Target = Dir.File("target.bin");
    const std::string Direct = Dir.File("direct.bin");
    ASSERT_TRUE(WriteFile(Target, "old contents"));
    const unsigned int Sizes[] = {1000, FILE_WriteBinStream::BufferSize * 2 + 17, 3 << 20, 12345};
    std::vector<unsigned char> Block(FILE_WriteBinStream::BufferSize * 2 + 17);
    {
        FILE_WriteBinStream Background(Target.c_str(), true);
        FILE_WriteBinStream Now(Direct.c_str(), false);
        ASSERT_TRUE(Background.Valid());
        uint64_t Done = 0;
        for (uint64_t k = 0; Done < Total; k++) {
            const unsigned int n = unsigned(std::min<uint64_t>(Sizes[k % 4], Total - Done));
            FillBlock(Block, k);
            Background.Write(Block.data(), n);
            Now.Write(Block.data(), n);
            Done += n;
        }
        EXPECT_EQ(ReadFile(Target), "old contents") << "replaced before the stream was closed";
        Background.Clear();
        EXPECT_TRUE(Background.Committed());
    }
    EXPECT_EQ(MT_ChunksWriter::EndAll(), 0);
    struct stat St;
    ASSERT_EQ(::stat(Target.c_str(), &St), 0);
    EXPECT_EQ(uint64_t(St.st_size), Total);
    EXPECT_TRUE(SameFiles(Target, Direct));
    EXPECT_EQ(FileCount(Dir.Path()), 2);
}

// Every failure of a queued request reaches EndAll, and the target is left as it was.
TEST_F(BackgroundWriter, FailuresAreReportedAndKeepTheTarget) {
    TempDir Dir;
    const std::string Target = Dir.File("target");
    ASSERT_TRUE(WriteFile(Target, "good"));
    ASSERT_TRUE(WriteFile(Dir.File("plain"), "a regular file"));
    const char Data[] = "new data";

    struct Case {
        const char *Why;
        bool FullDisk;          // writes go to a device that is always full
        std::string Final;      // where the temporary file is to go
    } Cases[] = {
        {"a write fails", true, Target},
        {"the move goes through a regular file", false, Dir.File("plain/target")},
        {"the move would replace a folder", false, Dir.Path()},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        const std::string Temp = Dir.File("temp");
        ASSERT_TRUE(WriteFile(Temp, ""));
        const int File = ::open(c.FullDisk ? "/dev/full" : Temp.c_str(), O_WRONLY);
        ASSERT_NE(File, -1);
        EXPECT_EQ(MT_ChunksWriter::AddToQueue(const_cast<char *>(Data), int(sizeof Data), File, nullptr, nullptr), 0);
        EXPECT_EQ(MT_ChunksWriter::AddClose(File, Temp.c_str(), c.Final.c_str()), 0);
        EXPECT_EQ(MT_ChunksWriter::EndAll(), -1);
        EXPECT_EQ(MT_ChunksWriter::EndAll(), 0) << "a failure is reported once";
        EXPECT_EQ(ReadFile(Target), "good");
        EXPECT_NE(::access(Temp.c_str(), F_OK), 0) << "the failed temporary file is removed";
    }

    // The same through a stream: the file cannot take the place of a folder.
    const std::string Folder = Dir.File("folder");
    ASSERT_EQ(::mkdir(Folder.c_str(), 0755), 0);
    {
        FILE_WriteBinStream s(Folder.c_str(), true);
        ASSERT_TRUE(s.Valid());
        s.Write(Data, sizeof Data);
    }
    EXPECT_EQ(MT_ChunksWriter::EndAll(), -1);
    struct stat St;
    EXPECT_TRUE(::stat(Folder.c_str(), &St) == 0 && S_ISDIR(St.st_mode));
}

// A background stream whose temporary file cannot even be created (its folder is a regular
// file) wrote nothing: EndAll must not call that a success.
TEST_F(BackgroundWriter, AFileThatCouldNotBeCreatedIsAFailure) {
    TempDir Dir;
    ASSERT_TRUE(WriteFile(Dir.File("plain"), "a regular file"));
    {
        FILE_WriteBinStream s(Dir.File("plain/target.bin").c_str(), true);
        EXPECT_FALSE(s.Valid());
        s.Write("data", 4);
    }
    EXPECT_EQ(MT_ChunksWriter::EndAll(), -1);
    EXPECT_EQ(MT_ChunksWriter::EndAll(), 0);
}

TEST_F(BackgroundWriter, OrderModesAndReaders) {
    TempDir Dir;
    const std::string Target = Dir.File("target");
    EXPECT_EQ(MT_ChunksWriter::EndAll(), 0) << "idle";

    // Switched off: done before the call returns.
    MT_ChunksWriter::SkipMode = true;
    const std::string Temp = Dir.File("temp");
    const int Off = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(MT_ChunksWriter::AddToQueue(const_cast<char *>("second"), 6, Off, nullptr, nullptr), 0);
    EXPECT_EQ(MT_ChunksWriter::AddClose(Off, Temp.c_str(), Target.c_str()), 0);
    EXPECT_EQ(ReadFile(Target), "second");
    MT_ChunksWriter::SkipMode = false;

    // Equal names only close the file.
    const int File = ::open(Target.c_str(), O_WRONLY | O_APPEND);
    MT_ChunksWriter::AddToQueue(const_cast<char *>("!"), 1, File, nullptr, nullptr);
    MT_ChunksWriter::AddClose(File, Target.c_str(), Target.c_str());
    EXPECT_EQ(MT_ChunksWriter::EndAll(), 0);
    EXPECT_EQ(ReadFile(Target), "second!");

    // A reader opened while a save is queued sees the whole new file.
    for (int Round = 0; Round < 20; Round++) {
        const std::string Text(100000 + Round, char('a' + Round));
        {
            FILE_WriteBinStream w(Target.c_str(), true);
            w.Write(Text.data(), unsigned(Text.size()));
        }
        FILE_ReadBinStream r(Target.c_str());
        ASSERT_EQ(r.Size(), Text.size());
        std::string Got(Text.size(), 0);
        EXPECT_EQ(r.Read(Got.data(), unsigned(Got.size())), Text.size());
        EXPECT_EQ(Got, Text);
    }
    EXPECT_EQ(MT_ChunksWriter::EndAll(), 0);
}
