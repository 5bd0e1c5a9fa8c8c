/*
 * Tests DString's buffer sizes, assignment, editing, extraction and file access. Many tests push
 * one string through a chain of calls, so an expectation usually depends on the calls above it. An
 * empty text may have no buffer at all, and cpchar still returns "". The extraction methods
 * consume their source, moving its first part to the output and leaving the rest, which is why
 * they are called repeatedly on the same string.
 */
#include "app/reflection/DString.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

TEST(DStringTest, Capacities) {
    struct Row {
        // In the small rows the capacity is a power of two, at least 8 and strictly above the
        // need: 7 gives 8, but 8 gives 16. From 128 an exact fit is allowed, and 129 gives 144.
        // Past 512 the spare room jumps, as 513 gives 912.
        int Need;
        int Capacity;
    } Rows[] = {{1, 8},     {7, 8},     {8, 16},    {15, 16},   {16, 32},   {63, 64},  {127, 128},
                {128, 128}, {129, 144}, {512, 512}, {513, 912}, {600, 1040}, {1000, 1632}};
    for (const Row &r : Rows) {
        EXPECT_EQ(DString::CapacityFor(r.Need), r.Capacity) << r.Need;
    }
    DString s("abcdef");
    // The terminator counts: six characters need 7 bytes and get 8, while seven need 8 and get 16.
    EXPECT_EQ(s.Capacity(), 8);
    DString Seven("abcdefg");
    EXPECT_EQ(Seven.Capacity(), 16);
    s.Add("ghi");
    EXPECT_EQ(s.Capacity(), 16);
    EXPECT_STREQ(s.cpchar(), "abcdefghi");
}

TEST(DStringTest, AssignAndAdd) {
    DString s;
    EXPECT_EQ(s.str, nullptr);
    EXPECT_STREQ(s.cpchar(), "");
    s.Assign("x");
    // A null source leaves the text alone, unlike the empty text further down, which also drops
    // the buffer.
    s.Assign(static_cast<const char *>(nullptr));
    EXPECT_STREQ(s.cpchar(), "x");
    s.Add(12);
    // Neither a zero character nor a null text adds anything, so the later print continues
    // directly after "12".
    s.Add('\0');
    s.Add(static_cast<const char *>(nullptr));
    s.print("-%s-%d", "y", 3);
    EXPECT_STREQ(s.cpchar(), "x12-y-3");
    s.Add(s); // appending itself while the buffer grows
    EXPECT_STREQ(s.cpchar(), "x12-y-3x12-y-3");
    // The source lies inside the string's own buffer, so the text must survive being moved or
    // released during the assignment.
    s.Assign(s.cpchar() + 3); // a tail of itself
    EXPECT_STREQ(s.cpchar(), "-y-3x12-y-3");
    s.Assign("");
    EXPECT_EQ(s.str, nullptr);
    EXPECT_EQ(s.Capacity(), 0);
    const int v = -45;
    s.Assign(v);
    EXPECT_STREQ(s.cpchar(), "-45");
    // A long text's buffer is dropped before a new text is assigned.
    DString Long(std::string(300, 'a').c_str());
    Long.Assign("short");
    EXPECT_EQ(Long.Capacity(), 8);
    DString Copy(Long);
    Copy.Add("!");
    EXPECT_STREQ(Long.cpchar(), "short");
    EXPECT_STREQ(Copy.cpchar(), "short!");
}

TEST(DStringTest, EditingTable) {
    struct Row {
        const char *Text;
        const char *Pattern;
        const char *With;
        const char *Result;
    } Rows[] = {
        {"aba", "a", "aa", "aabaa"}, // a replacement holding the pattern is not replaced again
        {"one two one", "one", "1", "1 two 1"},
        {"abc", "x", "y", "abc"},
        {"", "a", "b", ""},
        {"a<b>", "<", "&lt", "a&ltb>"},
    };
    for (const Row &r : Rows) {
        DString s(r.Text);
        s.Replace0(r.Pattern, r.With);
        EXPECT_STREQ(s.cpchar(), r.Result) << r.Text;
    }
    DString s("n=N, m=N");
    s.Replace("N", 7);
    EXPECT_STREQ(s.cpchar(), "n=7, m=7");
    // The replacement is a format here: 8 and "x" give "8x", which is put in for both sevens.
    s.Replace("7", "%d%s", 8, "x");
    EXPECT_STREQ(s.cpchar(), "n=8x, m=8x");
    s.Limit(3);
    EXPECT_STREQ(s.cpchar(), "n=8");
    // Five characters from position 1 would run past the length of 3, so nothing is deleted. The
    // call is not cut down to the tail.
    s.DeleteChars(1, 5);
    EXPECT_STREQ(s.cpchar(), "n=8");
    s.DeleteChars(1, 1);
    EXPECT_STREQ(s.cpchar(), "n8");
    DString q("\"quoted\"");
    q.RemoveQuotes();
    EXPECT_STREQ(q.cpchar(), "quoted");
}

TEST(DStringTest, Extraction) {
    DString s("  word, second");
    DString w;
    // Leading blanks are skipped and the comma is consumed with the word, but the blank after the
    // comma stays in the source.
    s.ExtractWord(w);
    EXPECT_STREQ(w.cpchar(), "word");
    EXPECT_STREQ(s.cpchar(), " second");
    s.ExtractWord(w);
    EXPECT_STREQ(w.cpchar(), "second");
    EXPECT_STREQ(s.cpchar(), "");

    DString Blanks("  \t");
    Blanks.ExtractWord(w);
    EXPECT_STREQ(w.cpchar(), "");
    EXPECT_STREQ(Blanks.cpchar(), "  \t") << "ExtractWord leaves it";
    Blanks.ExtractWord2(w);
    EXPECT_STREQ(Blanks.cpchar(), "") << "ExtractWord2 empties it";

    DString Cmd("\"my file.txt\" -x");
    DString Arg;
    // Quotes keep the blank inside one argument and are then removed. The result turns false once
    // no argument is left, so it can end a loop.
    EXPECT_TRUE(Cmd.GetCmdLineArgument(Arg));
    EXPECT_STREQ(Arg.cpchar(), "my file.txt");
    EXPECT_TRUE(Cmd.GetCmdLineArgument(Arg));
    EXPECT_STREQ(Arg.cpchar(), "-x");
    EXPECT_FALSE(Cmd.GetCmdLineArgument(Arg));

    DString Lines("first\r\nsecond");
    // Only the line feed ends a line and is consumed; a carriage return before it stays in the
    // extracted line.
    Lines.ExtractLine(w);
    EXPECT_STREQ(w.cpchar(), "first\r");
    EXPECT_STREQ(Lines.cpchar(), "second");

    DString Out("pre:");
    DString In("a;b");
    In.ExtractString(Out, ";", false);
    EXPECT_STREQ(Out.cpchar(), "pre:a") << "ExtractString appends";
}

TEST(DStringTest, Files) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.Path() + "/t.txt";
    DString s("line one\nline two");
    EXPECT_EQ(s.WriteToFile(Path.c_str()), 0);
    DString r;
    EXPECT_TRUE(r.ReadFromFile(Path.c_str()));
    EXPECT_STREQ(r.cpchar(), "line one\nline two");
    EXPECT_EQ(r.Length(), 17);
    // A failed read also empties the string, so the earlier text cannot be mistaken for the
    // file's.
    EXPECT_FALSE(r.ReadFromFile((Dir.Path() + "/missing").c_str()));
    EXPECT_EQ(r.Length(), 0);
    EXPECT_EQ(s.WriteToFile((Dir.Path() + "/no/such/dir/x").c_str()), -1);

    // The replaced file's mode stays; a new file gets 0666 masked by the umask.
    ASSERT_EQ(chmod(Path.c_str(), 0600), 0);
    EXPECT_EQ(s.WriteToFile(Path.c_str()), 0);
    struct stat Info;
    ASSERT_EQ(stat(Path.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, 0600u);
    // The umask belongs to the whole process, so it is restored right after the write. 0666
    // without the bits of 077 leaves 0600.
    const mode_t OldMask = umask(077);
    EXPECT_EQ(s.WriteToFile((Dir.Path() + "/fresh").c_str()), 0);
    umask(OldMask);
    ASSERT_EQ(stat((Dir.Path() + "/fresh").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, 0600u);
}

// A file reads whole whatever its size: an empty one is an empty text, a large one comes in
// several reads, bytes kept as they are.
TEST(DStringTest, FilesReadWhole) {
    pelmtest::TempDir Dir;
    for (const size_t Size : {size_t(0), size_t(1), size_t(4096), size_t(300001)}) {
        std::string Bytes(Size, '\0');
        for (size_t i = 0; i < Size; i++) {
            // The values repeat every 251 bytes, which does not divide 4096, so a lost or repeated
            // block would show. Zero bytes occur too, first at i = 215 (1506 is 6 * 251), so the
            // length cannot come from a search for the terminator.
            Bytes[i] = char((i * 7 + 1) % 251);
        }
        const std::string Path = Dir.File("w" + std::to_string(Size));
        FILE *f = std::fopen(Path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(Bytes.data(), 1, Size, f), Size);
        std::fclose(f);
        // Starting with a text shows that even an empty file replaces it.
        DString r("old");
        EXPECT_TRUE(r.ReadFromFile(Path.c_str())) << Size;
        ASSERT_EQ(r.Length(), int(Size));
        EXPECT_EQ(std::memcmp(r.cpchar(), Bytes.data(), Size), 0) << Size;
    }
}

// Reading a file takes regular files only: no wait on a FIFO, nothing from a device.
TEST(DStringTest, ReadingRefusesSpecialFiles) {
    pelmtest::TempDir Dir;
    const std::string Fifo = Dir.File("pipe.txt");
    ASSERT_TRUE(pelmtest::MakeFifo(Fifo));
    // The lambda captures nothing and gets only the path, so its result comes out through a
    // static.
    static bool s_Read;
    EXPECT_TRUE(pelmtest::FinishesWithoutAWriter(
        Fifo,
        [](void *Path) {
            DString d;
            s_Read = d.ReadFromFile(static_cast<std::string *>(Path)->c_str());
        },
        (void *)&Fifo));
    EXPECT_FALSE(s_Read);
    DString d("kept?");
    // /dev/zero has no end, so reading until the end of the file would never finish.
    EXPECT_FALSE(d.ReadFromFile("/dev/zero"));
    EXPECT_EQ(d.Length(), 0);
    EXPECT_FALSE(d.ReadFromFile(Dir.Path().c_str()));
}
