/*
 * Checks how cStr takes paths apart, edits them in place and compares them. Each test walks a
 * table, so a new case is one more row. For the edits a row carries a small function that is
 * applied to a fresh string, which lets calls with different parameters share one loop. Both kinds
 * of slashes count as separators throughout. Several edits get their argument from the string
 * being edited, so the source text can change or move during the call.
 */
#include "comms/core/cStr.h"

#include <gtest/gtest.h>

#include <string>

using comms::cStr;

namespace {

// Returns a copy, so the text outlives the temporary cStr it came from and the checks compare
// characters, not pointers.
std::string S(const cStr &s) { return s.ToCharPtr(); }

// The extension starts after the last dot of the name, the base ends at its first dot:
// "archive.tar.gz" gives "gz" and "archive". A dot in a folder name does not count. The folder
// keeps its closing separator.
TEST(cStrPath, PartsOfAPath) {
    struct Row {
        const char *Path, *Extension, *Name, *Base, *Folder;
    };
    const Row Rows[] = {
        {"C:\\data\\stone.tga", "tga", "stone.tga", "stone", "C:\\data\\"},
        {"my.folder\\file", "", "file", "file", "my.folder\\"},
        {"data/maps/", "", "maps/", "maps/", "data/maps/"}, // the last character is no separator for the name
        {"maps/", "", "maps/", "maps/", "maps/"},
        {"archive.tar.gz", "gz", "archive.tar.gz", "archive", ""},
        {"", "", "", "", ""},
    };
    for (const Row &r : Rows) {
        const cStr Path(r.Path);
        EXPECT_EQ(S(Path.GetFileExtension()), r.Extension) << r.Path;
        EXPECT_EQ(S(Path.GetFileName()), r.Name) << r.Path;
        EXPECT_EQ(S(Path.GetFileBase()), r.Base) << r.Path;
        EXPECT_EQ(S(Path.GetFilePath()), r.Folder) << r.Path;
    }
}

// RemoveFileName also takes the separator before the name, unlike GetFilePath, which keeps it.
// AppendPath joins with '/' and turns backslashes of the added part into slashes, but leaves those
// already in the string. RemoveFileAbsPath ignores case and climbs with "..": from C:/a/d to
// C:/a/b/c.txt it is one level up and then b/c.txt. Without a common root the path stays
// unchanged.
TEST(cStrPath, EditsInPlace) {
    struct Row {
        const char *Before;
        // A lambda without captures converts to this plain function pointer, so rows may not
        // capture local variables.
        void (*Edit)(cStr &);
        const char *After;
    };
    const Row Rows[] = {
        {"C:\\data\\stone.tga", [](cStr &s) { s.RemoveFileExtension(); }, "C:\\data\\stone"},
        {"my.folder\\file", [](cStr &s) { s.RemoveFileExtension(); }, "my.folder\\file"},
        {"C:\\data\\stone.tga", [](cStr &s) { s.RemoveFileName(); }, "C:\\data"},
        {"\\name", [](cStr &s) { s.RemoveFileName(); }, ""}, // a leading separator is not found
        {"name", [](cStr &s) { s.RemoveFileName(); }, ""},
        {"C:\\data\\stone.tga", [](cStr &s) { s.RemoveFilePath(); }, "stone.tga"},
        {"maps/", [](cStr &s) { s.RemoveFilePath(); }, ""},
        {"my.folder\\file", [](cStr &s) { s.SetFileDefaultExtension("png"); }, "my.folder\\file.png"},
        {"a.tga", [](cStr &s) { s.SetFileDefaultExtension("png"); }, "a.tga"},
        {"a.b.c", [](cStr &s) { s.SetFileExtension(".jpg"); }, "a.b.jpg"},
        {"a", [](cStr &s) { s.SetFileExtension("jpg"); }, "a.jpg"},
        // Extensions read from the string's own text, which the edit changes and growth moves.
        {"abcdefghijklmno.txt", [](cStr &s) { s.SetFileExtension(s.ToCharPtr() + 16); }, "abcdefghijklmno.txt"},
        {"abcdefghijklmnopqrs", [](cStr &s) { s.SetFileExtension(s.ToCharPtr()); },
         "abcdefghijklmnopqrs.abcdefghijklmnopqrs"},
        {"abcdefghijklmnopqrs", [](cStr &s) { s.SetFileDefaultExtension(s.ToCharPtr()); },
         "abcdefghijklmnopqrs.abcdefghijklmnopqrs"},
        {"abcdefghijklmnopqrstuvwxyz01234", [](cStr &s) { s.SetFileDefaultExtension(s.ToCharPtr() + 26); },
         "abcdefghijklmnopqrstuvwxyz01234.01234"},
        {"", [](cStr &s) { s.EnsureTrailingBackslash(); }, ""},
        {"dir/", [](cStr &s) { s.EnsureTrailingBackslash(); }, "dir/"},
        {"dir", [](cStr &s) { s.EnsureTrailingBackslash(); }, "dir/"},
        {"C:\\data", [](cStr &s) { s.AppendPath("sub\\file.txt"); }, "C:\\data/sub/file.txt"},
        {"C:\\data\\", [](cStr &s) { s.AppendPath("sub/file.txt"); }, "C:\\data\\sub/file.txt"},
        {"", [](cStr &s) { s.AppendPath(".."); }, ".."},
        {"", [](cStr &s) { s.AppendPath("\\abs\\path"); }, "abs/path"},
        {"x", [](cStr &s) { s.AppendPath(nullptr); }, "x"},
        {"x", [](cStr &s) { s.AppendPath(s.ToCharPtr()); }, "x/x"}, // joining itself
        {"C:\\in\\img.png", [](cStr &s) { s.SetFilePath("D:\\out"); }, "D:\\out/img.png"},
        {"img.png", [](cStr &s) { s.SetFileDefaultPath("D:\\out"); }, "D:\\out/img.png"},
        {"x\\img.png", [](cStr &s) { s.SetFileDefaultPath("D:\\out"); }, "x\\img.png"},
        {"a\\b/c", [](cStr &s) { s.BackSlashesToSlashes(); }, "a/b/c"},
        {"a\\b/c", [](cStr &s) { s.SlashesToBackSlashes(); }, "a\\b\\c"},
        {"c:/data/tex/a.png", [](cStr &s) { s.RemoveFileAbsPath("C:/Data"); }, "tex/a.png"},
        {"c:/data/tex/a.png", [](cStr &s) { s.RemoveFileAbsPath("D:/other"); }, "c:/data/tex/a.png"},
        {"C:/a/b/c.txt", [](cStr &s) { s.RemoveFileAbsPath("C:/a/d"); }, "../b/c.txt"},
        {"/a/b", [](cStr &s) { s.RemoveFileAbsPath("\\A\\b\\"); }, ""},
        {"C:\\a\\b\\c.txt", [](cStr &s) { s.RemoveFileAbsPath("C:\\a\\d"); }, "../b/c.txt"},
    };
    for (const Row &r : Rows) {
        // A new string per row keeps one edit from affecting the next.
        cStr s(r.Before);
        r.Edit(s);
        EXPECT_EQ(S(s), r.After) << r.Before;
    }
}

// Upper and lower case and the two separators compare equal, and the result is exactly -1, 0 or 1.
// "b/x" comes before "a.txt" although b follows a, because a folder is ranked before a file.
TEST(cStrPath, Comparison) {
    struct Row {
        const char *a, *b;
        int Expected;
    };
    const Row Rows[] = {
        {"Folder/a.txt", "folder\\A.TXT", 0},
        {"b/x", "a.txt", -1}, // a folder sorts before a file at the same level
        {"a.txt", "b/x", 1},
        {"a.txt", "b.txt", -1},
        {"ab", "abc", -1},
        {"", "", 0},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(cStr::ComparePath(r.a, r.b), r.Expected) << r.a << " vs " << r.b;
    }
    // Six characters cover "/x/App" against "/x/app". The seventh compares the end of the first
    // path with 'l', so the paths differ.
    EXPECT_EQ(cStr::ComparePath("/x/App", "/x/apple", 6), 0);
    EXPECT_NE(cStr::ComparePath("/x/App", "/x/apple", 7), 0);
    const cStr x("x/y"), y("X\\Y"), z("x/z");
    EXPECT_TRUE(cStr::EqualsPath(&x, &y));
    EXPECT_FALSE(cStr::EqualsPath(&x, &z));
}

} // namespace
