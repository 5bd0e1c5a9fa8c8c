/*
 * Drives packing, unpacking and lookup of zip archives, and compares the results with the bytes
 * that went in, with outside tools where they are installed, and with archives built byte by byte.
 * MakeArchive turns RawEntry records into a whole archive whose sizes, checksums, names and modes
 * may contradict its data; a test writes that to a file in its own TempDir, then opens or extracts
 * it. ReadAll reduces an archive to a map from name to content, so one comparison covers names,
 * bytes and refusals. Progress values gather in one shared list, which has to be cleared before a
 * run is measured.
 */
#include "comms/core/cZip.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;
using comms::cFile;
using comms::cIO;
using comms::SourceZip;
using pelmtest::ReadFile;
using pelmtest::TempDir;
using pelmtest::WriteFile;

namespace {

// The shell's exit status is the answer, so tests can skip the checks whose tool is absent. Name
// goes into the command unquoted and has to be a plain word.
bool HasTool(const char *Name) { return std::system((std::string("command -v ") + Name + " >/dev/null 2>&1").c_str()) == 0; }
// Returns the raw status of system(), which callers compare only with 0. Paths need single quotes
// from the caller to survive spaces.
int Shell(const std::string &Command) { return std::system((Command + " >/dev/null 2>&1").c_str()); }

// Python's own reader checks every entry's CRC; "python3 -m zipfile -t" prints a bad entry's
// name but still exits 0, so the answer of testzip() decides here.
int PythonZipCheck(const std::string &Archive) {
    // sys.exit(True) ends with status 1 and sys.exit(False) with 0. An archive that Python cannot
    // open raises an exception, which also ends in a nonzero status.
    return Shell("python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' '" +
                 Archive + "'");
}

void Put(const std::string &Path, const std::string &Bytes) {
    fs::create_directories(fs::path(Path).parent_path());
    // A failed ASSERT leaves only this function, which must return void for that; the caller
    // carries on with the failure recorded.
    ASSERT_TRUE(WriteFile(Path, Bytes));
}

std::string Bytes(const cFile &File) {
    // The length is passed explicitly, so zero bytes inside the file are kept.
    return std::string(reinterpret_cast<const char *>(File.GetBytes()), static_cast<size_t>(File.GetSize()));
}

// A folder tree worth packing: nested folders, an empty file, text that deflates well and
// bytes that do not.
std::map<std::string, std::string> SampleTree(const std::string &Root) {
    std::string Noise;
    uint32_t x = 12345;
    for (int i = 0; i < 70000; i++) {
        // The fixed seed gives the same bytes on every run, and the unsigned product wraps at 32
        // bits by definition. The top byte is taken because the low bits of such a generator
        // repeat after short periods.
        x = x * 1664525u + 1013904223u;
        Noise.push_back(static_cast<char>(x >> 24));
    }
    std::string Text;
    for (int i = 0; i < 5000; i++) {
        Text += "line " + std::to_string(i) + "\n";
    }
    std::map<std::string, std::string> Files = {
        {"top.txt", "hello"}, {"empty.bin", ""}, {"sub/text.txt", Text}, {"sub/deeper/noise.bin", Noise}};
    // The keys are paths below Root with forward slashes, the form entry names take, so the
    // returned map can be compared with ReadAll directly.
    for (const auto &[Name, Data] : Files) {
        Put(Root + "/" + Name, Data);
    }
    return Files;
}

// Writes hand-made archives, for entries that no packer here would produce.
struct RawEntry {
    // Tests fill this struct by position, as in {"c.txt", "stored bytes", 0, 0xDEADBEEF}, so
    // moving a field changes what the existing rows mean.
    std::string Name;
    std::string Data;          // stored as given (already deflated when Method is 8)
    uint16_t Method = 0;
    // Zero asks for the true checksum, so a deliberately wrong one has to be nonzero.
    uint32_t Crc = 0;          // computed from Plain when Plain is set
    std::string Plain = {};    // the uncompressed bytes
    // UINT32_MAX means not given. Other values are written as they are, even when they contradict
    // the data.
    uint32_t Size = UINT32_MAX; // uncompressed size; default: Plain's or Data's length
    // The upper byte names the system whose attribute format External follows; with 3, for Unix,
    // the file mode sits in the upper 16 bits of External.
    uint16_t MadeBy = 20;
    uint32_t External = 0;
    std::string Extra = {}, Comment = {};
};

// Appends the lowest Bytes bytes of Value, least significant first, whatever the host's byte
// order: 0x04034B50 in 4 bytes comes out as 50 4B 03 04. Bits that do not fit the field are
// dropped without notice.
void Le(std::string *Out, uint64_t Value, int Bytes) {
    for (int i = 0; i < Bytes; i++) {
        Out->push_back(static_cast<char>(Value >> (8 * i)));
    }
}

std::string Deflate(const std::string &Plain) {
    z_stream s{};
    // Negative window bits select a raw deflate stream. Zip entries hold just that, without zlib's
    // header and trailer.
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The whole result has to fit at once, because deflate is called a single time with Z_FINISH
    // and nothing loops for more output.
    std::string Out(compressBound(Plain.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Plain.data()));
    s.avail_in = static_cast<uInt>(Plain.size());
    s.next_out = reinterpret_cast<Bytef *>(Out.data());
    s.avail_out = static_cast<uInt>(Out.size());
    deflate(&s, Z_FINISH);
    Out.resize(s.total_out);
    deflateEnd(&s);
    return Out;
}

uint32_t Crc(const std::string &Data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(Data.data()), static_cast<uInt>(Data.size())));
}

// Local headers and data go straight to Out while the directory records gather in Dir, which is
// appended once all offsets are known. Nothing is checked for consistency, so tests can describe
// broken entries.
std::string MakeArchive(const std::vector<RawEntry> &Entries, const std::string &ArchiveComment = "") {
    std::string Out, Dir;
    for (const RawEntry &e : Entries) {
        // A stored entry without Plain uses Data for both roles. A deflated entry with empty Plain
        // really means zero bytes, so its size and checksum are those of empty data.
        const std::string &Plain = e.Plain.empty() && e.Method == 0 ? e.Data : e.Plain;
        const uint32_t C = e.Crc != 0 ? e.Crc : Crc(Plain);
        const uint32_t Size = e.Size != UINT32_MAX ? e.Size : static_cast<uint32_t>(Plain.size());
        // Has to be taken before the header is written, since the directory record points at the
        // header's first byte.
        const size_t Offset = Out.size();
        // The local header is 30 fixed bytes followed by name and data. Its extra length is 0 even
        // when Extra is set, because Extra goes into the directory only.
        Le(&Out, 0x04034B50, 4);
        Le(&Out, 20, 2);
        Le(&Out, 0, 2);
        Le(&Out, e.Method, 2);
        Le(&Out, 0, 4);
        Le(&Out, C, 4);
        Le(&Out, e.Data.size(), 4);
        Le(&Out, Size, 4);
        Le(&Out, e.Name.size(), 2);
        Le(&Out, 0, 2);
        Out += e.Name + e.Data;
        // The directory record has 46 fixed bytes, with the compressed size at offset 20, the full
        // size at 24 and the name length at 28. Tests further down patch these positions directly.
        Le(&Dir, 0x02014B50, 4);
        Le(&Dir, e.MadeBy, 2);
        Le(&Dir, 20, 2);
        Le(&Dir, 0, 2);
        Le(&Dir, e.Method, 2);
        Le(&Dir, 0, 4);
        Le(&Dir, C, 4);
        Le(&Dir, e.Data.size(), 4);
        Le(&Dir, Size, 4);
        Le(&Dir, e.Name.size(), 2);
        Le(&Dir, e.Extra.size(), 2);
        Le(&Dir, e.Comment.size(), 2);
        Le(&Dir, 0, 4);
        Le(&Dir, e.External, 4);
        Le(&Dir, Offset, 4);
        Dir += e.Name + e.Extra + e.Comment;
    }
    const size_t DirOffset = Out.size();
    Out += Dir;
    // The end record is 22 bytes plus the archive comment. One of the tests cuts off exactly 22
    // bytes to remove it.
    Le(&Out, 0x06054B50, 4);
    Le(&Out, 0, 4);
    Le(&Out, Entries.size(), 2);
    Le(&Out, Entries.size(), 2);
    Le(&Out, Dir.size(), 4);
    Le(&Out, DirOffset, 4);
    Le(&Out, ArchiveComment.size(), 2);
    return Out + ArchiveComment;
}

// Every entry of the archive at Path, read by name; "<unreadable>" for an entry that fails.
std::map<std::string, std::string> ReadAll(const std::string &Path) {
    const SourceZip Zip(Path.c_str());
    std::map<std::string, std::string> Out;
    for (int i = 0; i < Zip.GetEntryCount(); i++) {
        cFile File;
        // Loading goes by name and not by index, so among entries with equal names the lookup
        // decides which one is read, and the map keeps a single result.
        Out[Zip.GetEntryName(i).ToCharPtr()] = Zip.Load(Zip.GetEntryName(i).ToCharPtr(), &File) ? Bytes(File) : "<unreadable>";
    }
    return Out;
}

// The callback receives just the value, with no context to tell runs apart, so the values go into
// this shared list.
std::vector<float> s_Progress;
void RecordProgress(float Value) { s_Progress.push_back(Value); }

} // namespace

TEST(Zip, PackedFolderReadsBackAndUnpacks) {
    TempDir Dir;
    const auto Files = SampleTree(Dir.File("Pack"));
    for (const bool Keep : {false, true}) {
        SCOPED_TRACE(Keep);
        const std::string Archive = Dir.File(Keep ? "keep.zip" : "plain.zip");
        s_Progress.clear();
        ASSERT_TRUE(cIO::CreateZip(Dir.File("Pack").c_str(), Archive.c_str(), Keep, &RecordProgress));
        // Packing reports once per file, four times for the sample tree, and ends at 1. After
        // unpacking only the final value is checked.
        ASSERT_EQ(s_Progress.size(), Files.size());
        EXPECT_FLOAT_EQ(s_Progress.back(), 1.0f);
        std::map<std::string, std::string> Expected;
        for (const auto &[Name, Data] : Files) {
            // With Keep set, the packed folder's own name leads each entry: "Pack/top.txt" instead
            // of "top.txt".
            Expected[(Keep ? "Pack/" : "") + Name] = Data;
        }
        EXPECT_EQ(ReadAll(Archive), Expected);

        const std::string Out = Dir.File(Keep ? "outkeep" : "outplain");
        s_Progress.clear();
        ASSERT_TRUE(cIO::ExtractZip(Archive.c_str(), Out.c_str(), &RecordProgress));
        EXPECT_FLOAT_EQ(s_Progress.back(), 1.0f);
        for (const auto &[Name, Data] : Expected) {
            EXPECT_EQ(ReadFile(Out + "/" + Name), Data) << Name;
        }
        if (HasTool("unzip")) {
            EXPECT_EQ(Shell("unzip -t '" + Archive + "'"), 0);
        }
        if (HasTool("python3")) {
            EXPECT_EQ(PythonZipCheck(Archive), 0);
            // The check sees a damaged entry: a data byte of the first entry that has any.
            std::string Damaged = ReadFile(Archive);
            // Reads a little-endian number of n bytes from Damaged, hiding the outer Le that
            // writes. It does no bounds check, so the loop below tests At + 30 first.
            const auto Le = [&](size_t At, int n) {
                uint32_t v = 0;
                for (int k = n - 1; k >= 0; k--) v = v << 8 | static_cast<uint8_t>(Damaged[At + k]);
                return static_cast<size_t>(v);
            };
            size_t At = 0;
            // Skips entries whose compressed size, at offset 18, is 0, as they have no data byte
            // to damage. Name and extra lengths at 26 and 28 give the distance to the next header.
            while (At + 30 <= Damaged.size() && Le(At, 4) == 0x04034b50 && Le(At + 18, 4) == 0) {
                At += 30 + Le(At + 26, 2) + Le(At + 28, 2);
            }
            ASSERT_TRUE(At + 30 <= Damaged.size() && Le(At, 4) == 0x04034b50);
            // Aims at the middle of the entry's data, so that headers and names stay intact and
            // only the checksum can expose the change. The XOR below alters the byte whatever its
            // value.
            const size_t Data = At + 30 + Le(At + 26, 2) + Le(At + 28, 2) + Le(At + 18, 4) / 2;
            ASSERT_LT(Data, Damaged.size());
            Damaged[Data] = static_cast<char>(Damaged[Data] ^ 0x55);
            ASSERT_TRUE(WriteFile(Archive + ".bad", Damaged));
            EXPECT_NE(PythonZipCheck(Archive + ".bad"), 0);
        }
    }
    // Nothing to pack, and a target that cannot be written.
    fs::create_directories(Dir.File("Nothing"));
    EXPECT_FALSE(cIO::CreateZip(Dir.File("Nothing").c_str(), Dir.File("n.zip").c_str(), false, nullptr));
    EXPECT_FALSE(cIO::CreateZip(Dir.File("Pack").c_str(), Dir.File("missing/x.zip").c_str(), false, nullptr));
    EXPECT_FALSE(fs::exists(Dir.File("n.zip")));
}

TEST(Zip, ToolArchivesServeEveryFileThroughTheHub) {
    if (!HasTool("zip")) {
        GTEST_SKIP() << "zip is not installed";
    }
    TempDir Dir;
    // Names unique to this test: archive sources stay in the hub for the whole process.
    const auto Files = SampleTree(Dir.File("ziphub"));
    const std::pair<const char *, const char *> Archives[] = {{"-9", "deflated.cZip"}, {"-0", "stored.cZip"}};
    for (const auto &[Level, Name] : Archives) {
        // Zipping from inside the folder makes the entry names start with "ziphub/" instead of a
        // full path. Level -9 deflates and -0 only stores, so both ways of reading are covered.
        ASSERT_EQ(Shell("cd '" + Dir.Path() + "' && zip -r " + Level + " " + Name + " ziphub"), 0);
    }
    // With the folder renamed, no loose file is left under these names, so the bytes loaded below
    // have to come from an archive.
    fs::rename(Dir.File("ziphub"), Dir.File("moved"));
    cIO::AddSourceZips(Dir.Path().c_str());
    cIO::AddSourceZip(Dir.File("deflated.cZip").c_str());
    const SourceZip Stored(Dir.File("stored.cZip").c_str());
    ASSERT_TRUE(Stored.IsValid());
    EXPECT_EQ(Stored.GetEntryCount(), static_cast<int>(Files.size())); // folder entries left out
    for (const auto &[Name, Data] : Files) {
        cFile File;
        ASSERT_TRUE(cIO::LoadFile(("ziphub/" + Name).c_str(), &File, true)) << Name;
        EXPECT_EQ(Bytes(File), Data) << Name;
        EXPECT_TRUE(File.GetName().IsEmpty());
        // Lookups ignore case and separator kind.
        ASSERT_TRUE(Stored.Load(("ZIPHUB\\" + Name).c_str(), &File)) << Name;
        EXPECT_EQ(Bytes(File), Data) << Name;
    }
    // An archive source is read-only: saving is refused even for an entry that exists.
    EXPECT_FALSE(Stored.Save("ziphub/top.txt", "x", 1, false));
}

TEST(Zip, HandMadeArchivesAreReadWithCare) {
    TempDir Dir;
    const std::string Text(3000, 'q');
    const std::string Packed = Deflate(Text);
    std::string Truncated = Packed.substr(0, Packed.size() / 2);
    // The sizes 3001 and 2999 lie one byte either side of the real 3000, so a reader has to notice
    // both a stream that ends early and one that has more to give.
    struct Case {
        const char *What;
        RawEntry Entry;
        bool Readable;
    } Cases[] = {
        {"stored", {"s.txt", "stored bytes"}, true},
        {"deflated with extra field and comment",
         {"d.txt", Packed, 8, 0, Text, UINT32_MAX, 20, 0, "\x01\x02\x03\x04xx", "a comment"}, true},
        {"empty deflated entry without data", {"e.txt", "", 8, 0, "", 0}, true},
        {"crc mismatch", {"c.txt", "stored bytes", 0, 0xDEADBEEF}, false},
        {"stored sizes differ", {"z.txt", "stored bytes", 0, 0, "stored bytes", 5}, false},
        {"size larger than the stream", {"l.txt", Packed, 8, 0, Text, 3001}, false},
        {"size smaller than the stream", {"m.txt", Packed, 8, 0, Text, 2999}, false},
        {"truncated stream", {"t.txt", Truncated, 8, 0, Text}, false},
        {"unknown method", {"u.txt", "xx", 12, 0, "xx"}, false},
        {"claims a huge size", {"h.txt", Packed, 8, 0, Text, 0x7FFFFFFF}, false},
    };
    std::vector<RawEntry> Entries;
    for (const Case &c : Cases) {
        Entries.push_back(c.Entry);
    }
    // A name ending in a slash is a folder, which is not counted: eleven entries are written and
    // ten are reported.
    Entries.push_back({"folder/", ""});
    ASSERT_TRUE(WriteFile(Dir.File("hand.zip"), MakeArchive(Entries, "archive comment")));
    const SourceZip Zip(Dir.File("hand.zip").c_str());
    ASSERT_TRUE(Zip.IsValid());
    ASSERT_EQ(Zip.GetEntryCount(), static_cast<int>(std::size(Cases)));
    for (const Case &c : Cases) {
        cFile File;
        EXPECT_EQ(Zip.Load(c.Entry.Name.c_str(), &File), c.Readable) << c.What;
        // A refused load leaves File empty. The one readable case that is empty as well is the
        // deflated entry without data.
        EXPECT_EQ(File.GetSize() == 0, !c.Readable || (c.Entry.Plain.empty() && c.Entry.Method == 8)) << c.What;
    }

    // Whole-archive faults.
    const std::string Good = MakeArchive({{"a", "a"}});
    std::string BadSignature = Good;
    // Damages the first directory record and leaves the end record whole, so the directory is
    // still found but does not start as it should.
    BadSignature[Good.find("PK\x01\x02")] = 'X';
    const struct {
        const char *What;
        std::string Bytes;
        bool Valid;
        int Entries;
    } Archives[] = {
        {"only an end record", MakeArchive({}), true, 0},
        {"name of 1023 bytes", MakeArchive({{std::string(1023, 'n'), "x"}}), true, 1},
        {"name of 1024 bytes", MakeArchive({{std::string(1024, 'n'), "x"}}), false, 0},
        {"bad central signature", BadSignature, false, 0},
        {"no end record", Good.substr(0, Good.size() - 22), false, 0},
        {"empty file", "", false, 0},
    };
    // One entry with an overlong name makes the whole archive invalid, and an invalid archive
    // reports no entries, so loops over the count do nothing.
    for (const auto &a : Archives) {
        ASSERT_TRUE(WriteFile(Dir.File("a.zip"), a.Bytes));
        const SourceZip Each(Dir.File("a.zip").c_str());
        EXPECT_EQ(Each.IsValid(), a.Valid) << a.What;
        EXPECT_EQ(Each.GetEntryCount(), a.Entries) << a.What;
    }
}

TEST(Zip, DamagedArchivesFailCleanly) {
    TempDir Dir;
    SampleTree(Dir.File("Pack"));
    // The noise hardly compresses. Without it the archive stays small, which limits the loops
    // below, where each step writes, reads and extracts an archive.
    fs::remove(Dir.File("Pack/sub/deeper/noise.bin"));
    ASSERT_TRUE(cIO::CreateZip(Dir.File("Pack").c_str(), Dir.File("good.zip").c_str(), false, nullptr));
    const std::string Good = ReadFile(Dir.File("good.zip"));
    const auto Expected = ReadAll(Dir.File("good.zip"));
    // Every entry either reads back exactly or is refused; nothing in between.
    auto Check = [&](const std::string &Bytes, const std::string &What, bool MustFail) {
        ASSERT_TRUE(WriteFile(Dir.File("bad.zip"), Bytes));
        for (const auto &[Name, Data] : ReadAll(Dir.File("bad.zip"))) {
            // A flip may hit a name and yield an entry the good archive does not have; there is
            // nothing to compare that with, so it is passed over.
            if (Data != "<unreadable>" && Expected.count(Name)) {
                EXPECT_EQ(Data, Expected.at(Name)) << What << " " << Name;
            }
        }
        const bool Extracted = cIO::ExtractZip(Dir.File("bad.zip").c_str(), Dir.File("out").c_str(), nullptr);
        // Only a truncated archive must fail, as it has lost at least the last byte of its end
        // record. A flipped bit may land in a field that does not affect the contents, such as a
        // timestamp, so either outcome is accepted.
        EXPECT_FALSE(MustFail && Extracted) << What;
    };
    for (size_t n = 0; n < Good.size(); n += 97) {
        Check(Good.substr(0, n), "truncated at " + std::to_string(n), true);
    }
    for (size_t i = 0; i < Good.size(); i += 13) {
        std::string Flipped = Good;
        // The step of 13 shares no factor with 8, so successive flips move through all bit
        // positions: bit 0 at byte 0, bit 5 at byte 13, bit 2 at byte 26.
        Flipped[i] = static_cast<char>(Flipped[i] ^ (1 << (i % 8)));
        Check(Flipped, "bit flipped at " + std::to_string(i), false);
    }
}

TEST(Zip, UnpackingStaysInsideTheTarget) {
    TempDir Dir;
    // The target lies deep enough that "../evil" and "x/../../evil" both end at a/b/evil, still
    // inside the temporary folder, where the checks can look for it.
    const std::string Target = Dir.File("a/b/target");
    const std::string Outside = Dir.File("a/b");
    const std::string Escapes[] = {"../evil", "x/../../evil", "..\\evil", Dir.File("a/b/evil"), "\\abs",
                                   std::string("ctl\x01name"), "dir/\n"};
    for (const std::string &Name : Escapes) {
        SCOPED_TRACE(Name);
        // The harmless entry comes first, so an unpacker that checked names one at a time would
        // already have written it.
        ASSERT_TRUE(WriteFile(Dir.File("evil.zip"), MakeArchive({{"fine.txt", "ok"}, {Name, "evil"}})));
        EXPECT_FALSE(cIO::ExtractZip(Dir.File("evil.zip").c_str(), Target.c_str(), nullptr));
        EXPECT_FALSE(fs::exists(Target + "/fine.txt")); // refused whole, before any write
        EXPECT_FALSE(fs::exists(Outside + "/evil"));
        EXPECT_FALSE(fs::exists(Dir.File("a/evil")));
    }

    // A link entry followed by an entry through it: the link is skipped, and the folder of
    // the same name is made as a real folder.
    const uint32_t LinkMode = 0120777u << 16;
    // Mode 0120777 is a symbolic link, and the entry's data is the path it leads to. MadeBy 0x0314
    // marks the mode as a Unix one.
    ASSERT_TRUE(WriteFile(Dir.File("link.zip"),
                          MakeArchive({{"ln", Outside, 0, 0, "", UINT32_MAX, 0x0314, LinkMode}, {"ln/evil", "evil"}})));
    // Skipping a link entry does not count as a failure, so the call succeeds and "ln/evil" lands
    // inside the target.
    EXPECT_TRUE(cIO::ExtractZip(Dir.File("link.zip").c_str(), Target.c_str(), nullptr));
    EXPECT_FALSE(fs::exists(Outside + "/evil"));
    EXPECT_FALSE(fs::is_symlink(Target + "/ln"));
    EXPECT_EQ(ReadFile(Target + "/ln/evil"), "evil");

    // A link already in the target is never written through.
    fs::create_directory_symlink(Outside, Target + "/old");
    ASSERT_TRUE(WriteFile(Dir.File("through.zip"), MakeArchive({{"old/evil", "evil"}})));
    // Here the call fails, unlike with the archive's own link entry: following "old" would have
    // put the file at a/b/evil.
    EXPECT_FALSE(cIO::ExtractZip(Dir.File("through.zip").c_str(), Target.c_str(), nullptr));
    EXPECT_FALSE(fs::exists(Outside + "/evil"));

    if (HasTool("zip")) {
        // A link as the zip tool stores it.
        fs::create_directories(Dir.File("src"));
        fs::create_symlink(Outside, Dir.File("src/tool"));
        // The -y option stores the link itself; without it zip would follow the link and pack what
        // it leads to.
        ASSERT_EQ(Shell("cd '" + Dir.File("src") + "' && zip -y -r ../tool.zip tool"), 0);
        EXPECT_TRUE(cIO::ExtractZip(Dir.File("tool.zip").c_str(), Target.c_str(), nullptr));
        EXPECT_FALSE(fs::exists(Target + "/tool"));
    }
}

TEST(Zip, RefusesMoreEntriesThanTheFormatCounts) {
    TempDir Dir;
    // Counting up to and including 65535 makes 65536 files, one more than the end record's 16-bit
    // count can hold. Each folder takes 1000 of them and is created when its first file comes up.
    for (int i = 0; i <= 65535; i++) {
        const std::string Folder = Dir.File("Many/" + std::to_string(i / 1000));
        if (i % 1000 == 0) {
            fs::create_directories(Folder);
        }
        ASSERT_TRUE(WriteFile(Folder + "/" + std::to_string(i), ""));
    }
    EXPECT_FALSE(cIO::CreateZip(Dir.File("Many").c_str(), Dir.File("many.zip").c_str(), false, nullptr));
    EXPECT_FALSE(fs::exists(Dir.File("many.zip")));
    // One file fewer gives exactly 65535, the largest count that fits, and this has to pack and
    // read back in full.
    fs::remove(Dir.File("Many/0/0"));
    ASSERT_TRUE(cIO::CreateZip(Dir.File("Many").c_str(), Dir.File("many.zip").c_str(), false, nullptr));
    EXPECT_EQ(SourceZip(Dir.File("many.zip").c_str()).GetEntryCount(), 65535);
}

namespace {

// An archive whose directory lists Copies entries (named e0, e1, ...) that all point at the
// one local header of Entry: a small file that promises Copies times Entry's size.
std::string SharedHeaderArchive(const RawEntry &Entry, int Copies) {
    const std::string One = MakeArchive({Entry});
    // Takes the first match as the start of the directory, so Entry's data must not contain these
    // four bytes.
    const size_t DirOffset = One.find("PK\x01\x02");
    const std::string Local = One.substr(0, DirOffset);
    // Copies the fixed part without the name. The extra and comment lengths come along unchanged,
    // so Entry must have neither. The header offset stays 0, which is what points all the copies
    // at the same data.
    const std::string Central = One.substr(DirOffset, 46);
    std::string Dir;
    for (int i = 0; i < Copies; i++) {
        const std::string Name = "e" + std::to_string(i);
        std::string Record = Central;
        // Patches the name length at offset 28. The high byte is set to 0, so names have to stay
        // under 256 bytes.
        Record[28] = static_cast<char>(Name.size());
        Record[29] = 0;
        Dir += Record + Name;
    }
    std::string Out = Local + Dir;
    Le(&Out, 0x06054B50, 4);
    Le(&Out, 0, 4);
    Le(&Out, static_cast<uint64_t>(Copies), 2);
    Le(&Out, static_cast<uint64_t>(Copies), 2);
    Le(&Out, Dir.size(), 4);
    Le(&Out, Local.size(), 4);
    Le(&Out, 0, 2);
    return Out;
}

size_t FilesBelow(const std::string &Folder) {
    size_t n = 0;
    // A folder that was never created counts as 0; the iterator would throw on it.
    if (fs::exists(Folder)) {
        for (const auto &Each : fs::recursive_directory_iterator(Folder)) {
            n += Each.is_regular_file() ? 1 : 0;
        }
    }
    return n;
}

} // namespace

TEST(Zip, EntriesSharingTheirDataAreRefused) {
    TempDir Dir;
    const std::string Zeros(1 << 20, '\0');
    const RawEntry Big{"e0", Deflate(Zeros), 8, 0, Zeros};
    // A single stored copy of 1 MiB of zeros is listed 1000 times, which promises 1,048,576,000
    // bytes.
    ASSERT_TRUE(WriteFile(Dir.File("bomb.zip"), SharedHeaderArchive(Big, 1000)));
    const SourceZip Zip(Dir.File("bomb.zip").c_str());
    ASSERT_TRUE(Zip.IsValid());
    EXPECT_EQ(Zip.GetEntryCount(), 1000);
    cFile File;
    // Even e0 is refused, although its name matches the local header and its data is sound, so
    // sharing alone is enough. The archive still opens and counts all entries; the refusal comes
    // at the load.
    for (const char *Name : {"e0", "e1", "e999"}) {
        EXPECT_FALSE(Zip.Load(Name, &File)) << Name;
        EXPECT_EQ(File.GetSize(), 0);
    }
    EXPECT_FALSE(cIO::ExtractZip(Dir.File("bomb.zip").c_str(), Dir.File("out").c_str(), nullptr));
    EXPECT_EQ(FilesBelow(Dir.File("out")), 0u);

    // Data that runs into the next entry's local header is shared as well.
    std::string Overlap = MakeArchive({{"a", "aaaa"}, {"b", "bbbb"}});
    const size_t Central = Overlap.find("PK\x01\x02");
    // The data of a starts at 30 + 1 = 31, so 40 bytes reach 71, far beyond b's header at 35. Both
    // sizes change together, because a stored entry with differing sizes would be refused for that
    // reason instead.
    Overlap[Central + 20] = 40; // a's compressed size now reaches into b
    Overlap[Central + 24] = 40;
    ASSERT_TRUE(WriteFile(Dir.File("overlap.zip"), Overlap));
    // Only the entry that runs over is refused; b, whose own range is correct, still reads.
    EXPECT_EQ(ReadAll(Dir.File("overlap.zip")), (std::map<std::string, std::string>{{"a", "<unreadable>"}, {"b", "bbbb"}}));

    // The regression file kept in the fuzzer's corpus is refused the same way.
    const std::string Kept =
        ReadFile(pelmtest::SourceDir() + "/tests/fuzz/corpus/fuzz_zip/regression-shared-local-header.zip");
    ASSERT_FALSE(Kept.empty());
    ASSERT_TRUE(WriteFile(Dir.File("kept.zip"), Kept));
    const SourceZip Again(Dir.File("kept.zip").c_str());
    // Without this an archive that failed to open would pass, since the loop below would have
    // nothing to visit.
    ASSERT_GT(Again.GetEntryCount(), 1);
    for (int i = 0; i < Again.GetEntryCount(); i++) {
        // Reads by header and not by name, so each entry is tried even if names repeat.
        EXPECT_FALSE(Again.ReadEntry(Again.GetEntryHeader(i), &File)) << i;
    }
}

TEST(Zip, LocalNameMustMatchTheDirectory) {
    TempDir Dir;
    std::string Bytes = MakeArchive({{"good.txt", "good"}, {"name.txt", "data"}});
    const size_t Local = Bytes.find("name.txt"); // the first occurrence is the local header's
    ASSERT_LT(Local, Bytes.find("PK\x01\x02"));
    // The names now differ only in case. Lookups fold case, but the local name has to match the
    // directory exactly.
    Bytes[Local] = 'N';
    ASSERT_TRUE(WriteFile(Dir.File("names.zip"), Bytes));
    EXPECT_EQ(ReadAll(Dir.File("names.zip")),
              (std::map<std::string, std::string>{{"good.txt", "good"}, {"name.txt", "<unreadable>"}}));
    EXPECT_FALSE(cIO::ExtractZip(Dir.File("names.zip").c_str(), Dir.File("out").c_str(), nullptr));
}

TEST(Zip, LookupsAnswerTheFirstEntryOfAName) {
    TempDir Dir;
    // The first two names are equal once case and separators are folded, so the second can never
    // be reached by name. The third is a prefix of them and must not be confused with either.
    std::vector<RawEntry> Entries = {{"Dir/File.txt", "first"}, {"dir\\file.TXT", "second"}, {"dir/file", "third"}};
    for (int i = 0; i < 3000; i++) {
        Entries.push_back({"many/" + std::to_string(i), std::to_string(i * 7)});
    }
    ASSERT_TRUE(WriteFile(Dir.File("names.zip"), MakeArchive(Entries)));
    const SourceZip Zip(Dir.File("names.zip").c_str());
    ASSERT_TRUE(Zip.IsValid());
    const struct {
        const char *Path;
        const char *Data; // null: not found
    } Rows[] = {
        {"Dir/File.txt", "first"}, {"DIR\\FILE.TXT", "first"}, // case and separators folded
        {"dir/file", "third"},     {"dir/file.tx", nullptr},    {"", nullptr},
        {"many/2999", "20993"},    {"MANY/0", "0"},             {"many/3000", nullptr},
    };
    for (const auto &r : Rows) {
        cFile File;
        EXPECT_EQ(Zip.Load(r.Path, &File), r.Data != nullptr) << r.Path;
        // A failed load leaves File empty, which is why a missing name compares equal to "".
        EXPECT_EQ(Bytes(File), r.Data != nullptr ? r.Data : "") << r.Path;
    }
    EXPECT_EQ(Zip.FindEntry("dir/FILE.txt"), 0);
    EXPECT_EQ(Zip.FindEntry(nullptr), -1);
    for (int i = 0; i < 3000; i += 111) {
        // Three entries stand before the numbered ones, so "many/0" has index 3.
        EXPECT_EQ(Zip.FindEntry(("many/" + std::to_string(i)).c_str()), i + 3);
    }
}

TEST(Zip, LargeEntriesStreamThroughSmallBuffers) {
    TempDir Dir;
    // Several megabytes, some that deflate well and some that do not, so the inflate runs
    // over many input and output chunks.
    std::string Mixed;
    uint32_t x = 7;
    for (int i = 0; i < (3 << 20); i++) {
        x = x * 1664525u + 1013904223u;
        // Each block of 4096 bytes is half noise and half a repeating run of seven letters, over
        // 3,145,728 bytes in all.
        Mixed.push_back(i % 4096 < 2048 ? static_cast<char>(x >> 24) : static_cast<char>('a' + i % 7));
    }
    ASSERT_TRUE(
        WriteFile(Dir.File("large.zip"), MakeArchive({{"deflated", Deflate(Mixed), 8, 0, Mixed}, {"stored", Mixed}})));
    EXPECT_EQ(ReadAll(Dir.File("large.zip")), (std::map<std::string, std::string>{{"deflated", Mixed}, {"stored", Mixed}}));
    // Unpacking to disk is checked apart from loading into memory, for both the deflated and the
    // stored entry.
    ASSERT_TRUE(cIO::ExtractZip(Dir.File("large.zip").c_str(), Dir.File("out").c_str(), nullptr));
    EXPECT_EQ(ReadFile(Dir.File("out/deflated")), Mixed);
    EXPECT_EQ(ReadFile(Dir.File("out/stored")), Mixed);
}

TEST(Zip, UnpackingIsCappedBeforeAnythingIsWritten) {
    TempDir Dir;
    // Entries that claim more than one unpacking may write in all: refused before the first
    // write, whatever the entries really hold.
    const std::string Zeros(4096, '\0');
    std::vector<RawEntry> Entries = {{"small.txt", "small"}};
    for (int i = 0; i < 3; i++) {
        // Each entry claims 2,147,483,647 bytes, and with the 5 of small.txt the sum is
        // 6,442,450,946. That exceeds 32 bits, so the total has to be kept in a wider type.
        Entries.push_back({"big" + std::to_string(i), Deflate(Zeros), 8, 0, Zeros, 0x7FFFFFFF});
    }
    ASSERT_TRUE(WriteFile(Dir.File("claims.zip"), MakeArchive(Entries)));
    EXPECT_FALSE(cIO::ExtractZip(Dir.File("claims.zip").c_str(), Dir.File("out").c_str(), nullptr));
    EXPECT_EQ(FilesBelow(Dir.File("out")), 0u);

    // An entry that inflates to more than it records stops at its recorded size and the
    // target keeps its old bytes.
    fs::create_directories(Dir.File("out"));
    ASSERT_TRUE(WriteFile(Dir.File("out/z"), "old"));
    // The stream yields 4096 bytes but records 100, a modest claim that raises no objection up
    // front, so the mismatch shows only while inflating.
    ASSERT_TRUE(WriteFile(Dir.File("more.zip"), MakeArchive({{"z", Deflate(Zeros), 8, 0, Zeros, 100}})));
    EXPECT_FALSE(cIO::ExtractZip(Dir.File("more.zip").c_str(), Dir.File("out").c_str(), nullptr));
    // The old content can survive only if the new bytes stay out of the target file until the
    // entry has proved good.
    EXPECT_EQ(ReadFile(Dir.File("out/z")), "old");
    EXPECT_EQ(FilesBelow(Dir.File("out")), 1u) << "no temporary file is left";
}
