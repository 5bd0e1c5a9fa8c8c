/*
 * Exercises cFile as an in-memory byte buffer with a name and a read/write position. The helpers
 * Contents and Tokens turn a file into a std::string so results can be compared in one line. Copy
 * and Set fill the buffer and leave the position at the start, reads advance it, and writes insert
 * at it rather than overwrite. The last test feeds a file its own bytes.
 */
#include "comms/core/cFile.h"

#include <gtest/gtest.h>

#include <string>

using comms::cFile;
using comms::cStr;

namespace {

std::string Contents(const cFile &File) {
    // The size is passed explicitly, so the bytes need no terminator and may contain zeros.
    return std::string(reinterpret_cast<const char *>(File.GetBytes()), static_cast<size_t>(File.GetSize()));
}

std::string Tokens(const char *Text, const char *Delimiters) {
    cFile File;
    File.Copy(Text, static_cast<int>(std::string(Text).size()), "t");
    std::string Out;
    cStr Token;
    while (File.ReadString(&Token, Delimiters)) {
        Out += "[" + std::string(Token.ToCharPtr()) + "]";
    }
    return Out;
}

TEST(cFile, ReadStringTokens) {
    // Neighbouring delimiters between two tokens count as one, so no empty token appears between a
    // and b.
    EXPECT_EQ(Tokens("a,,b;c", ",;"), "[a][b][c]");
    EXPECT_EQ(Tokens("a,,", ","), "[a][]"); // trailing delimiters give one empty token
    EXPECT_EQ(Tokens("a,b", nullptr), "[a,b]");
    EXPECT_EQ(Tokens("", ","), "");
}

TEST(cFile, WritesInsertAtThePosition) {
    cFile File;
    File.Copy("12345", 5, "name");
    File.WriteBytes("abc", 3);
    EXPECT_EQ(Contents(File), "abc12345");
    EXPECT_EQ(File.GetPosition(), 3);
    // The position is now 3, so the dash lands between abc and 12345, without a terminator. The
    // null string after it writes nothing.
    File.WriteString("-");
    File.WriteString(nullptr);
    EXPECT_EQ(Contents(File), "abc-12345");
    EXPECT_EQ(std::string(File.GetName().ToCharPtr()), "name");
}

TEST(cFile, ReadBytesStopsAtTheEnd) {
    cFile File;
    File.Copy("abcdef", 6, nullptr);
    char Buffer[10] = {};
    File.SetPosition(4);
    EXPECT_EQ(File.ReadBytes(Buffer, 10), 2);
    EXPECT_EQ(std::string(Buffer, 2), "ef");
    // At the end the result is -1, not 0, so a read loop has to test for a positive count.
    EXPECT_EQ(File.ReadBytes(Buffer, 10), -1);
}

TEST(cFile, SetTakesTheBlockAndClearKeepsNothingVisible) {
    cFile File;
    // Set takes ownership of this array, so the test must not delete it.
    unsigned char *Block = new unsigned char[3]{'x', 'y', 'z'};
    File.Set(Block, 3, "b");
    EXPECT_EQ(Contents(File), "xyz");
    EXPECT_EQ(File.GetPosition(), 0);
    File.Clear();
    EXPECT_EQ(File.GetSize(), 0);
    EXPECT_TRUE(File.GetName().IsEmpty());
    File.Copy(nullptr, 5, "n");
    EXPECT_EQ(File.GetSize(), 0);
}

} // namespace

// The file's own bytes written back into it, or copied over it: the write inserts them in
// front of themselves and may grow the block they are read from.
TEST(cFile, OwnBytesWrittenIntoTheFile) {
    const struct {
        int Position, From, n;
        bool Copy;
        const char *Expected;
    } Rows[] = {
        {0, 2, 3, false, "cdeabcdefgh"},
        {8, 0, 8, false, "abcdefghabcdefgh"},
        {4, 0, 8, false, "abcdabcdefghefgh"},
        {0, 2, 3, true, "cde"},
        {0, 0, 8, true, "abcdefgh"},
    };
    for (const auto &Row : Rows) {
        cFile File;
        File.Copy("abcdefgh", 8, "own");
        File.GetData().Resize(9); // at capacity: one byte more makes the block grow
        File.SetPosition(Row.Position);
        if (Row.Copy) {
            File.Copy(File.GetBytes() + Row.From, Row.n, "own");
        } else {
            // The source pointer aims into the block being changed. In the third row it even spans
            // the insertion point: abcd, then all eight bytes, then efgh.
            File.WriteBytes(File.GetBytes() + Row.From, Row.n);
        }
        EXPECT_EQ(Contents(File), Row.Expected) << Row.Position << " " << Row.From << " " << Row.n;
    }
}
