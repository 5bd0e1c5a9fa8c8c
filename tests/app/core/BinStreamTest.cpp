#include "app/core/BinStream.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Held(MemoryBinStream &s) { return std::string(reinterpret_cast<char *>(s.GetData()), s.Size()); }

std::string Pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) {
        s[i] = char(i * 7 + i / 251);
    }
    return s;
}

struct Boxes {
    static int Count;
    static std::string Caption, Text;
    static int Box(const char *T, const char *C, int) {
        Count++;
        Text = T;
        Caption = C;
        return 1;
    }
};
int Boxes::Count;
std::string Boxes::Caption, Boxes::Text;

} // namespace

TEST(BinStream, NumbersAreLittleEndianAndTagsReverse) {
    static_assert(BinTag("MESH") == 0x4D455348);
    MemoryBinStream s;
    s.WriteDWORD(BinTag("MESH"));
    s.WriteWORD(0x1234);
    s.WriteBYTE(0xAB);
    s.WriteDWORD(0xFFFFFFFE);
    EXPECT_EQ(Held(s), std::string("HSEM\x34\x12\xAB\xFE\xFF\xFF\xFF", 11));
    EXPECT_EQ(s.ReadDWORD(), BinTag("MESH"));
    EXPECT_EQ(s.ReadWORD(), 0x1234);
    EXPECT_EQ(s.ReadBYTE(), 0xAB);
    EXPECT_EQ(s.ReadDWORD(), 0xFFFFFFFEu);
    EXPECT_EQ(s.ReadDWORD(), 0u); // past the end
    EXPECT_EQ(s.ReadBYTE(), 0);

    MemoryBinStream t;
    t.WriteDWORD(0x11223344);
    t.WriteWORD(0xBEEF);
    t.SetReadPos(4);
    EXPECT_EQ(t.ReadDWORD(), 0xBEEFu); // the two bytes left form the low half
}

TEST(MemoryBinStream, ReadsWhatIsLeftAndPositionsAreFree) {
    MemoryBinStream s;
    EXPECT_EQ(s.Write("abcdefghij", 10), 10u);
    s.SetReadPos(6);
    EXPECT_EQ(s.BytesLeft(), 4);
    char Buf[10] = {};
    EXPECT_EQ(s.Read(Buf, 10), 4u);
    EXPECT_EQ(std::string(Buf, 4), "ghij");
    EXPECT_EQ(s.Read(Buf, 10), 0u);
    s.SetReadPos(50);
    EXPECT_EQ(s.Read(Buf, 1), 0u);
    EXPECT_EQ(s.BytesLeft(), 0);

    s.SetWritePos(2);
    EXPECT_EQ(s.Write("XY", 2), 10u);
    s.SetWritePos(12); // the gap reads as zeros
    EXPECT_EQ(s.Write("Z", 1), 13u);
    EXPECT_EQ(Held(s), std::string("abXYefghij\0\0Z", 13));
    s.Clear();
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.GetData(), nullptr);
}

// The stream's own bytes written back into it: growth frees the block they are read from.
TEST(MemoryBinStream, ItsOwnBytesWrittenBackSurviveGrowth) {
    const struct {
        unsigned At, From, n;
        const char *Expected;
    } Rows[] = {
        {8, 0, 8, "abcdefghabcdefgh"},
        {8, 5, 3, "abcdefghfgh"},
        {2, 0, 8, "ababcdefgh"},
        {2, 0, 4, "ababcdgh"}, // no growth: the bytes overlap their target
    };
    for (const auto &Row : Rows) {
        MemoryBinStream s;
        s.Write("abcdefgh", 8);
        ASSERT_EQ(s.Size(), 8u);
        s.SetWritePos(Row.At);
        s.Write(s.GetData() + Row.From, Row.n);
        EXPECT_EQ(Held(s), Row.Expected) << Row.At << " " << Row.From << " " << Row.n;
    }
}

TEST(MemoryBinStream, GrowingKeepsTheBytes) {
    MemoryBinStream s;
    for (unsigned n : {1u, 9u, 100u, 129u, 500u, 70000u}) {
        ASSERT_TRUE(s.CheckSize(n));
        s.SetWritePos(0);
        s.Write(Pattern(n).data(), n);
        ASSERT_EQ(s.Size(), n);
    }
    EXPECT_TRUE(Held(s) == Pattern(70000));
}

TEST(FileStreams, RoundTripThroughEveryReader) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("data.bin");
    const std::string Data = Pattern(FILE_WriteBinStream::BufferSize + 1000);
    {
        FILE_WriteBinStream w(Path.c_str(), false);
        ASSERT_TRUE(w.Valid());
        w.WriteDWORD(BinTag("PELM"));
        w.Write(Data.data(), 1000);                                 // buffered
        w.Write(Data.data() + 1000, FILE_WriteBinStream::BufferSize); // straight out
        EXPECT_EQ(w.Size(), 4u + Data.size());
        EXPECT_FALSE(pelmtest::ReadFile(Path).size() == Data.size() + 4); // not in place yet
    }
    ASSERT_TRUE(pelmtest::ReadFile(Path) == std::string("MLEP", 4) + Data);

    FILE_ReadBinStream r(Path.c_str());
    ASSERT_TRUE(r.Valid());
    EXPECT_EQ(r.Size(), Data.size() + 4);
    EXPECT_EQ(r.ReadDWORD(), BinTag("PELM"));
    std::string Back(Data.size() + 50, 0);
    EXPECT_EQ(r.Read(Back.data(), 10), 10u);
    EXPECT_EQ(r.Skip(90), 90u);
    EXPECT_EQ(r.Read(Back.data() + 100, unsigned(Back.size()) - 100), Data.size() - 100); // stops at the end
    Back.resize(Data.size());
    EXPECT_EQ(Back.substr(0, 10), Data.substr(0, 10));
    EXPECT_TRUE(Back.substr(100) == Data.substr(100));
    EXPECT_EQ(r.Read(Back.data(), 4), 0u);
    EXPECT_EQ(r.BytesLeft(), 0);

    FileReadBinStream u(Path.c_str());
    ASSERT_TRUE(u.Valid());
    EXPECT_EQ(u.Skip(4 + unsigned(Data.size()) - 3), 4 + Data.size() - 3);
    char Tail[8] = {};
    EXPECT_EQ(u.Read(Tail, 8), 3u); // the bytes actually read
    EXPECT_EQ(std::string(Tail, 3), Data.substr(Data.size() - 3));
    EXPECT_EQ(u.Skip(100), 0u);
    EXPECT_EQ(u.GetReadPos(), u.Size());

    MemoryBinStream m;
    ASSERT_TRUE(m.ReadFromFile(Path.c_str()));
    EXPECT_EQ(m.Size(), Data.size() + 4);
    EXPECT_EQ(m.ReadDWORD(), BinTag("PELM"));
}

// Full-size buffers pass from stream to stream: more streams open at once than are kept, each
// round with other bytes, a memory stream that outgrows its block, none sees another's data.
TEST(FileStreams, KeptBuffersServeTheStreamsThatFollow) {
    pelmtest::TempDir Dir;
    const unsigned int Block = FILE_WriteBinStream::BufferSize;
    for (int Round = 0; Round < 3; Round++) {
        const std::string Path = Dir.File("a" + std::to_string(Round)), Other = Dir.File("b" + std::to_string(Round));
        const std::string Data = Pattern(3000000 + size_t(Round) * 977).substr(size_t(Round));
        const std::string More = Pattern(200000 + size_t(Round)).substr(size_t(Round) * 3);
        {
            FILE_WriteBinStream w(Path.c_str(), false);
            w.Write(Data.data(), 5);
            w.Write(Data.data() + 5, unsigned(Data.size() - 5));
        }
        FILE_ReadBinStream r(Path.c_str());
        FILE_WriteBinStream w(Other.c_str(), false);
        MemoryBinStream m;
        std::string Back(Data.size(), 0);
        ASSERT_EQ(r.Read(Back.data(), 7), 7u);
        for (size_t At = 0; At < More.size(); At += 1000) {
            w.Write(More.data() + At, unsigned(std::min<size_t>(1000, More.size() - At)));
        }
        m.Write(Data.data(), unsigned(Data.size()));
        ASSERT_EQ(r.Read(Back.data() + 7, unsigned(Back.size())), Data.size() - 7);
        EXPECT_TRUE(Back == Data);
        w.Clear();
        EXPECT_TRUE(pelmtest::ReadFile(Other) == More);
        // Past the block: the bytes written so far stay.
        ASSERT_TRUE(m.CheckSize(Block + 10));
        m.Write(More.data(), unsigned(More.size()));
        m.SetWritePos(Block + 5);
        m.Write("tail", 4);
        ASSERT_EQ(m.Size(), Block + 9);
        EXPECT_TRUE(std::string(reinterpret_cast<char *>(m.GetData()), Data.size()) == Data);
        EXPECT_TRUE(std::string(reinterpret_cast<char *>(m.GetData()) + Data.size(), More.size()) == More);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(m.GetData()) + Data.size() + More.size(), 4), std::string(4, '\0'));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(m.GetData()) + Block + 5, 4), "tail");
    }
}

TEST(FileStreams, BuffersGrowWithTheFile) {
    pelmtest::TempDir Dir;
    const std::string Small = Dir.File("small.bin"), Big = Dir.File("big.bin");
    ASSERT_TRUE(pelmtest::WriteFile(Small, "tiny"));
    // Pieces of every size class, so the write buffer grows, flushes and is bypassed.
    const std::string Data = Pattern(2 * FILE_WriteBinStream::BufferSize + 12345);
    {
        FILE_WriteBinStream w(Big.c_str(), false);
        size_t At = 0;
        for (unsigned Piece : {1u, 7u, 4093u, 70000u, 300000u, 5000000u, FILE_WriteBinStream::BufferSize, 3u}) {
            w.Write(Data.data() + At, Piece);
            At += Piece;
        }
        w.Write(Data.data() + At, unsigned(Data.size() - At));
    }
    ASSERT_TRUE(pelmtest::ReadFile(Big) == Data);
    // A stream opened on a small file reads a big one after reopening.
    FILE_ReadBinStream r(Small.c_str());
    char Four[4];
    ASSERT_EQ(r.Read(Four, 4), 4u);
    ASSERT_TRUE(r.ReadFromFile(Big.c_str()));
    std::string Back(Data.size(), 0);
    size_t At = 0;
    for (unsigned Piece : {3u, 100000u, 9000000u}) {
        ASSERT_EQ(r.Read(Back.data() + At, Piece), Piece);
        At += Piece;
    }
    ASSERT_EQ(r.Read(Back.data() + At, unsigned(Back.size() - At)), Back.size() - At);
    EXPECT_TRUE(Back == Data);
}

// Small pieces read, skipped and written across the points where a buffer is refilled or
// emptied (a file several times the bytes one system call moves).
TEST(FileStreams, SmallPiecesCrossEveryRefill) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("pieces.bin");
    const std::string Data = Pattern(3 * 1048576 + 777);
    {
        FILE_WriteBinStream w(Path.c_str(), false);
        for (size_t At = 0; At < Data.size(); At += 4093) {
            w.Write(Data.data() + At, unsigned(std::min<size_t>(4093, Data.size() - At)));
        }
    }
    ASSERT_TRUE(pelmtest::ReadFile(Path) == Data);
    FILE_ReadBinStream r(Path.c_str());
    std::string Back;
    char Piece[5003];
    for (int k = 0;; k++) {
        if (k % 3 == 2) {
            const unsigned int Skipped = r.Skip(1231);
            Back.append(Data, Back.size(), Skipped); // skipped bytes count as read here
            if (Skipped == 0) break;
            continue;
        }
        const unsigned int Got = r.Read(Piece, sizeof Piece);
        Back.append(Piece, Got);
        if (Got == 0) break;
    }
    EXPECT_EQ(Back.size(), Data.size());
    EXPECT_TRUE(Back == Data);
}

// A header read first, then the rest of the file in one read or one skip (how an undo record is
// read): the rest goes straight to the reader, and a stream read to its end reopens on another
// file with its buffer. Sizes on both sides of the first fill and of one system call's bytes.
TEST(FileStreams, HeaderThenTheRestOfTheFile) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("record.bin");
    for (const size_t Size : {size_t(1), size_t(5), size_t(65535), size_t(65536), size_t(65537), size_t(70001),
                              size_t(1048576), size_t(1048580), size_t(3104413)}) {
        const std::string Data = Pattern(Size);
        ASSERT_TRUE(pelmtest::WriteFile(Path, Data));
        for (const unsigned Head : {1u, 4u, 65536u, 70000u}) {
            SCOPED_TRACE(std::to_string(Size) + " bytes, header " + std::to_string(Head));
            FILE_ReadBinStream r(Path.c_str());
            std::string Back(std::max<size_t>(Size, Head) + 10, '\0');
            const unsigned First = r.Read(Back.data(), Head);
            ASSERT_EQ(First, std::min<size_t>(Head, Size));
            EXPECT_EQ(r.BytesLeft(), int64_t(Size - First));
            EXPECT_EQ(r.Read(Back.data() + First, unsigned(Back.size() - First)), Size - First);
            EXPECT_TRUE(Back.substr(0, Size) == Data);
            EXPECT_EQ(r.GetReadPos(), unsigned(Size));
            EXPECT_EQ(r.ReadBYTE(), 0);
            // The same header, then the rest skipped and the stream reused on a small file.
            ASSERT_TRUE(r.ReadFromFile(Path.c_str()));
            ASSERT_EQ(r.Read(Back.data(), Head), First);
            EXPECT_EQ(r.Skip(unsigned(Size + 10)), Size - First);
            EXPECT_EQ(r.BytesLeft(), 0);
            const std::string Small = Dir.File("small.bin");
            ASSERT_TRUE(pelmtest::WriteFile(Small, "0123456789"));
            ASSERT_TRUE(r.ReadFromFile(Small.c_str()));
            char Ten[10];
            ASSERT_EQ(r.Read(Ten, 3), 3u);
            ASSERT_EQ(r.Read(Ten + 3, 7), 7u);
            EXPECT_EQ(std::string(Ten, 10), "0123456789");
        }
    }
}

TEST(FileStreams, BigSkipStopsAtTheEnd) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("small.bin");
    ASSERT_TRUE(pelmtest::WriteFile(Path, "0123456789"));
    FILE_ReadBinStream r(Path.c_str());
    EXPECT_EQ(r.ReadBYTE(), '0');
    EXPECT_EQ(r.Skip(FILE_ReadBinStream::BufferSize * 2u), 9u);
    EXPECT_EQ(r.ReadBYTE(), 0);
    EXPECT_EQ(r.GetReadPos(), 10u);
}

// A read at an offset leaves the stream where it was, and stops at the end of the file.
TEST(FileStreams, ReadsAtAnOffsetLeaveThePositionAlone) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("small.bin");
    ASSERT_TRUE(pelmtest::WriteFile(Path, "0123456789"));
    FILE_ReadBinStream r(Path.c_str());
    EXPECT_EQ(r.ReadBYTE(), '0');
    char Got[8] = {};
    EXPECT_EQ(r.ReadAt(Got, 4, 3), 4u);
    EXPECT_EQ(std::string(Got, 4), "3456");
    EXPECT_EQ(r.ReadAt(Got, 8, 7), 3u);
    EXPECT_EQ(std::string(Got, 3), "789");
    EXPECT_EQ(r.ReadAt(Got, 8, 10), 0u);
    EXPECT_EQ(r.ReadBYTE(), '1');
    EXPECT_EQ(r.GetReadPos(), 2u);
    EXPECT_EQ(FILE_ReadBinStream(Dir.File("missing.bin").c_str()).ReadAt(Got, 8, 0), 0u);
}

// Bytes moved file to file come from the read position whether the buffer holds them or not,
// and the reads that follow go on right after them; the end of the file stops the move. A
// memory stream moves nothing, so its caller reads the bytes itself.
TEST(FileStreams, BytesMovedIntoAFileKeepTheReadPositionInStep) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("source.bin");
    const std::string Data = Pattern(200000); // past the first fill of 65,536 bytes
    ASSERT_TRUE(pelmtest::WriteFile(Path, Data));
    const struct {
        const char *Why;
        size_t ReadFirst, Move, Moved;
    } Rows[] = {
        {"nothing buffered", 0, 100000, 100000},
        {"the buffer's rest, then the file", 10, 100000, 100000},
        {"within the buffer", 10, 20, 20},
        {"up to the end", 150000, 100000, 50000},
        {"at the end", 200000, 5, 0},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        FILE_ReadBinStream In(Path.c_str());
        std::vector<char> First(r.ReadFirst + 1);
        if (r.ReadFirst > 0) {
            ASSERT_EQ(In.Read(First.data(), unsigned(r.ReadFirst)), r.ReadFirst);
        }
        const std::string Target = Dir.File("moved.bin");
        const int Out = ::open(Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(Out, 0);
        EXPECT_EQ(In.ReadIntoFile(Out, r.Move), r.Moved);
        ::close(Out);
        EXPECT_EQ(pelmtest::ReadFile(Target), Data.substr(r.ReadFirst, r.Moved));
        const size_t At = r.ReadFirst + r.Moved;
        EXPECT_EQ(In.GetReadPos(), At);
        EXPECT_EQ(In.BytesLeft(), int64_t(Data.size() - At));
        char Next[16] = {};
        const size_t Want = std::min<size_t>(16, Data.size() - At);
        ASSERT_EQ(In.Read(Next, 16), Want);
        EXPECT_EQ(std::string(Next, Want), Data.substr(At, Want));
    }
    MemoryBinStream m;
    m.Write("abc", 3);
    const int Out = ::open(Dir.File("none.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(Out, 0);
    EXPECT_EQ(m.ReadIntoFile(Out, 3), 0u);
    EXPECT_EQ(m.ReadBYTE(), 'a');
    EXPECT_EQ(FILE_ReadBinStream(Dir.File("missing.bin").c_str()).ReadIntoFile(Out, 3), 0u);
    ::close(Out);
}

TEST(FileStreams, MissingFilesGiveEmptyStreams) {
    pelmtest::TempDir Dir;
    const std::string Missing = Dir.File("missing.bin");
    FILE_ReadBinStream r(Missing.c_str());
    EXPECT_FALSE(r.Valid());
    EXPECT_EQ(r.Size(), 0u);
    EXPECT_EQ(r.ReadDWORD(), 0u);
    FileReadBinStream u(Missing.c_str());
    EXPECT_FALSE(u.Valid());
    EXPECT_EQ(u.ReadDWORD(), 0u);
    MemoryBinStream m;
    m.WriteBYTE(1);
    EXPECT_FALSE(m.ReadFromFile(Missing.c_str()));
    EXPECT_EQ(m.Size(), 0u);
    MULTICORE_ReadBinStream n;
    EXPECT_FALSE(n.Valid());
    EXPECT_EQ(n.ReadDWORD(), 0u);
}

TEST(FileStreams, NoneOnlyCountsAndAFailedCreateIsReported) {
    pelmtest::TempDir Dir;
    FILE_WriteBinStream None("none", false);
    EXPECT_FALSE(None.Valid());
    None.Write("abc", 3);
    None.WriteDWORD(1);
    EXPECT_EQ(None.Size(), 7u);

    auto SavedBox = comms::cCoreHooks::ShowMessageBox;
    comms::cCoreHooks::ShowMessageBox = Boxes::Box;
    Boxes::Count = 0;
    // Missing folders are made; a regular file where a folder belongs cannot be passed.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("plain"), "a file"));
    const std::string Bad = Dir.File("plain/folder/x.bin");
    {
        FILE_WriteBinStream w(Bad.c_str(), false);
        EXPECT_FALSE(w.Valid());
        w.Write("abc", 3);
        EXPECT_EQ(w.Size(), 3u);
        EXPECT_FALSE(w.WriteToFile(Dir.File("final.bin").c_str()));
    }
    comms::cCoreHooks::ShowMessageBox = SavedBox;
    EXPECT_EQ(Boxes::Count, 1);
    EXPECT_EQ(Boxes::Text, " ");
    EXPECT_EQ(Boxes::Caption, "Unable_to_write_file\n" + Bad);
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("final.bin")), "");
}

TEST(FileStreams, TheTemporaryFileIsMovedOverTheTarget) {
    pelmtest::TempDir Dir;
    SetTempFileFolder(Dir.Path().c_str());
    EXPECT_EQ(std::string(GetTempFile()), Dir.File("tempfile.temp"));
    const std::string Final = Dir.File("scene.bin");
    ASSERT_TRUE(pelmtest::WriteFile(Final, "old"));
    {
        FileWriteBinStream w(nullptr);
        ASSERT_TRUE(w.Valid());
        w.Write("new contents", 12);
        EXPECT_EQ(pelmtest::ReadFile(Final), "old");
        EXPECT_TRUE(w.WriteToFile(Final.c_str()));
        EXPECT_EQ(w.Size(), 0u);
    }
    EXPECT_EQ(pelmtest::ReadFile(Final), "new contents");
    {
        FILE_WriteBinStream w(nullptr, false);
        w.WriteDWORD(BinTag("UNDO"));
        EXPECT_TRUE(w.WriteToFile(Final.c_str()));
    }
    EXPECT_EQ(pelmtest::ReadFile(Final), "ODNU");
    struct stat St;
    EXPECT_NE(stat(GetTempFile(), &St), 0); // moved, not copied

    MemoryBinStream m;
    m.Write("memory", 6);
    EXPECT_TRUE(m.WriteToFile(Final.c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Final), "memory");
    SetTempFileFolder(nullptr);
}

// The shared temporary file has a fixed name: a link planted there is replaced, not followed.
TEST(FileStreams, ALinkAtTheTemporaryNameIsNotFollowed) {
    pelmtest::TempDir Dir;
    SetTempFileFolder(Dir.Path().c_str());
    const std::string Victim = Dir.File("victim.txt"), Final = Dir.File("scene.bin");
    ASSERT_TRUE(pelmtest::WriteFile(Victim, "precious"));
    ASSERT_EQ(symlink(Victim.c_str(), GetTempFile()), 0);
    {
        FileWriteBinStream w(nullptr);
        ASSERT_TRUE(w.Valid());
        w.Write("new contents", 12);
        EXPECT_TRUE(w.WriteToFile(Final.c_str()));
    }
    EXPECT_EQ(pelmtest::ReadFile(Victim), "precious");
    EXPECT_EQ(pelmtest::ReadFile(Final), "new contents");
    SetTempFileFolder(nullptr);
}

TEST(FileStreams, MoveStructureHandsTheFileOver) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("moved.bin");
    FILE_WriteBinStream a(Path.c_str(), false), b("none", false);
    a.Write("12", 2);
    a.MoveStructure(&b);
    EXPECT_FALSE(a.Valid());
    EXPECT_EQ(a.Size(), 0u);
    b.Write("34", 2);
    EXPECT_EQ(b.Size(), 4u);
    b.Clear();
    EXPECT_TRUE(b.Committed());
    EXPECT_EQ(pelmtest::ReadFile(Path), "1234");
}

// A replaced file keeps its mode (a private scene stays private); a new file gets 0666
// masked by the umask, as every other save gives it.
TEST(FileWriteModes, ReplacedFileKeepsItsModeNewFileFollowsTheUmask) {
    pelmtest::TempDir Dir;
    const mode_t OldMask = umask(027);
    struct Row {
        const char *Name;
        int Existing; // -1: no file before
        mode_t Expected;
    } Rows[] = {{"private", 0600, 0600}, {"shared", 0664, 0664}, {"new", -1, 0640}};
    for (const Row &r : Rows) {
        const std::string Path = Dir.File(r.Name);
        if (r.Existing >= 0) {
            ASSERT_TRUE(pelmtest::WriteFile(Path, "old"));
            ASSERT_EQ(chmod(Path.c_str(), mode_t(r.Existing)), 0);
        }
        {
            FILE_WriteBinStream Out(Path.c_str(), false);
            Out.Write("new", 3);
        }
        struct stat Info;
        ASSERT_EQ(stat(Path.c_str(), &Info), 0) << r.Name;
        EXPECT_EQ(Info.st_mode & 07777, r.Expected) << r.Name;
        EXPECT_EQ(pelmtest::ReadFile(Path), "new") << r.Name;
    }
    umask(OldMask);
}

// File streams go through the file hub: a name built with the engine's path joins ('/') is
// written where the hub then finds it, missing folders are made, and reading takes regular
// files only, never waiting on a FIFO.
TEST(FileStreams, NamesGoThroughTheFileHub) {
    pelmtest::TempDir Dir;
    comms::cStr Name(Dir.Path().c_str());
    Name.AppendPath("out");
    Name.AppendPath("scene.bin");
    {
        FileWriteBinStream w(Name.ToCharPtr());
        ASSERT_TRUE(w.Valid());
        w.WriteDWORD(BinTag("MESH"));
    }
    comms::cFile Loaded;
    ASSERT_TRUE(comms::cIO::LoadFile(Name.ToCharPtr(), &Loaded, false));
    EXPECT_EQ(Loaded.GetSize(), 4);
    {
        FILE_WriteBinStream w((Dir.Path() + "\\deep\\er\\b.bin").c_str(), false);
        ASSERT_TRUE(w.Valid());
        w.WriteBYTE(7);
    }
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("deep/er/b.bin")), "\x07");
    // Another letter case and backslashes find the file.
    FILE_ReadBinStream r((Dir.Path() + "\\OUT\\Scene.BIN").c_str());
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.ReadDWORD(), BinTag("MESH"));
    FileReadBinStream u((Dir.Path() + "/Out/scene.bin").c_str());
    EXPECT_EQ(u.ReadDWORD(), BinTag("MESH"));

    const std::string Fifo = Dir.File("pipe.bin");
    ASSERT_TRUE(pelmtest::MakeFifo(Fifo));
    struct Row {
        const char *Why;
        void (*Open)(void *);
    };
    static bool s_Opened;
    const Row Rows[] = {
        {"buffered reader", [](void *p) { s_Opened = FILE_ReadBinStream(static_cast<std::string *>(p)->c_str()).Valid(); }},
        {"unbuffered reader", [](void *p) { s_Opened = FileReadBinStream(static_cast<std::string *>(p)->c_str()).Valid(); }},
        {"memory stream", [](void *p) { s_Opened = MemoryBinStream().ReadFromFile(static_cast<std::string *>(p)->c_str()); }},
    };
    for (const Row &r : Rows) {
        s_Opened = true;
        EXPECT_TRUE(pelmtest::FinishesWithoutAWriter(Fifo, r.Open, (void *)&Fifo)) << r.Why;
        EXPECT_FALSE(s_Opened) << r.Why;
    }
    EXPECT_FALSE(FILE_ReadBinStream("/dev/zero").Valid());
    EXPECT_FALSE(FileReadBinStream("/dev/zero").Valid());
}

namespace {

std::vector<std::string> FolderNames(const std::string &Folder) {
    std::vector<std::string> Names;
    for (const auto &e : std::filesystem::directory_iterator(Folder)) {
        Names.push_back(e.path().filename().string());
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

} // namespace

// A large old file is deleted after the move, off the saving thread; whatever happens, the
// folder ends with the target alone, holding the new file on success and the old one otherwise.
TEST(FileStreams, ALargeReplacedFileGoesAfterTheMove) {
    const std::string Old = Pattern(9 << 20); // above the size deleted in the background
    struct Row {
        const char *Name;
        bool Fail;   // the stream is abandoned
        bool Linked; // the old file has a second name, which keeps it
    } Rows[] = {{"stored", false, false}, {"abandoned", true, false}, {"linked", false, true}};
    for (const Row &r : Rows) {
        pelmtest::TempDir Dir;
        const std::string Path = Dir.File("scene.bin"), Other = Dir.File("other.bin");
        ASSERT_TRUE(pelmtest::WriteFile(Path, Old)) << r.Name;
        if (r.Linked) {
            ASSERT_EQ(link(Path.c_str(), Other.c_str()), 0) << r.Name;
        }
        {
            FILE_WriteBinStream w(Path.c_str(), false);
            w.Write("new", 3);
            if (r.Fail) {
                w.Abandon();
            } else {
                w.Clear();
                EXPECT_TRUE(w.Committed()) << r.Name;
            }
        }
        EXPECT_EQ(pelmtest::ReadFile(Path), r.Fail ? Old : "new") << r.Name;
        WaitForReplacedFiles();
        std::vector<std::string> Expected = {"scene.bin"};
        if (r.Linked) {
            Expected.insert(Expected.begin(), "other.bin");
            EXPECT_EQ(pelmtest::ReadFile(Other), Old) << r.Name;
        }
        EXPECT_EQ(FolderNames(Dir.Path()), Expected) << r.Name;
    }
}

// A move that fails after the old file got its second name drops that name again: the old file
// stays in place, and nothing is left beside it.
TEST(FileStreams, AFailedMoveKeepsTheLargeOldFile) {
    pelmtest::TempDir Dir;
    const std::string Old = Pattern(9 << 20), Path = Dir.File("scene.bin");
    ASSERT_TRUE(pelmtest::WriteFile(Path, Old));
    const int File = open(Dir.File("written.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_NE(File, -1);
    // The name given for the written file does not exist, so the rename fails.
    EXPECT_FALSE(CloseAndReplace(File, Dir.File("missing.bin").c_str(), Path.c_str(), false));
    WaitForReplacedFiles();
    EXPECT_EQ(pelmtest::ReadFile(Path), Old);
    EXPECT_EQ(FolderNames(Dir.Path()), (std::vector<std::string>{"scene.bin", "written.bin"}));
}
