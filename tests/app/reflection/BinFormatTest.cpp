/*
 * Checks the binary form of reflected objects, both as exact bytes and by loading it back. SaveBin
 * writes one byte with the number of changed members, then each member's position and value;
 * LoadBin resets the object and applies them. Whatever does not fit the form is stored as a
 * default, so the stream stays readable, and is reported through the static flag BinWriteFailed,
 * which tests that read it clear before the save. The later tests cover damaged input, the nesting
 * bound, also with two threads, and file saves that must keep the old file.
 */
#include "app/core/BinStream.h"
#include "tests/app/reflection/ReflectionSamples.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <string>
#include <vector>

namespace {

// Copies the whole buffer without moving the read position, so the stream can still be loaded
// afterwards.
std::vector<uint8_t> Bytes(MemoryBinStream &s) { return std::vector<uint8_t>(s.GetData(), s.GetData() + s.Size()); }

// The stored form of one text by itself, with no member count or position before it.
std::vector<uint8_t> StrBytes(const std::string &Text, Enumerator *Table = nullptr) {
    _str s(Text.c_str());
    MemoryBinStream m;
    s.SaveBin(&s, nullptr, &m, Table, nullptr);
    return Bytes(m);
}

// A class with more members than the form can address.
class Wide : public BaseClass {
public:
    PELM_CLASS_BASICS(Wide)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        static bool Done = false;
        if (!Done) {
            Done = true;
            // Positions follow the order of registration, so v[i] has position i and v[256] is the
            // first that one byte cannot hold.
            for (int i = 0; i < 300; i++) {
                const std::string Name = "v" + std::to_string(i);
                SAMPLE_MEMBER(_int, v[i], Name.c_str(), nullptr);
            }
        }
    }
    int v[300] = {};
};

// A has position 0 and B position 1. The text comes first, so a wrongly stored text would shift
// the bytes of B and show there.
class Pair : public BaseClass {
public:
    PELM_CLASS_BASICS(Pair)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        static bool Done = false;
        if (!Done) {
            Done = true;
            SAMPLE_MEMBER(_str, A, "A", nullptr);
            SAMPLE_MEMBER(_int, B, "B", nullptr);
        }
    }
    _str A;
    int B = 0;
};
} // namespace

TEST(BinFormatTest, ByteExactForms) {
    SampleAll Default;
    MemoryBinStream m;
    Default.SaveBin(&Default, nullptr, &m, nullptr, nullptr);
    EXPECT_EQ(Bytes(m), std::vector<uint8_t>{0}) << "a default object is one zero byte";

    SampleAll o;
    o.Int = 0x01020304;
    o.Byte = 7;
    MemoryBinStream n;
    o.SaveBin(&o, nullptr, &n, nullptr, nullptr);
    // Two changed members: position 0 with 0x01020304, low byte first, then position 8 with 7. The
    // Byte member takes four bytes like the Int.
    EXPECT_EQ(Bytes(n), (std::vector<uint8_t>{2, 0, 4, 3, 2, 1, 8, 7, 0, 0, 0}));

    // Up to 253 characters the length is a single byte, so the form takes 253 + 1 = 254 bytes.
    EXPECT_EQ(StrBytes(std::string(253, 'x')).size(), 254u);
    EXPECT_EQ(StrBytes(std::string(253, 'x'))[0], 253);
    const std::vector<uint8_t> Long = StrBytes(std::string(254, 'x'));
    ASSERT_EQ(Long.size(), 257u);
    // The values 254 and 255 of the first byte are markers. 254 announces a two-byte length, here
    // 254, 0, so the total is 3 + 254 = 257 bytes.
    EXPECT_EQ((std::vector<uint8_t>(Long.begin(), Long.begin() + 3)), (std::vector<uint8_t>{254, 254, 0}));
    Enumerator *Table = ENUM.Get("bin_test_table");
    for (const char *s : {"a", "b", "c", "d"}) {
        Table->Add(s, 0);
    }
    // Marker 255 announces a two-byte index into the table. "d" was added fourth and gives 3; the
    // value 0 stored with each name plays no part.
    EXPECT_EQ(StrBytes("d", Table), (std::vector<uint8_t>{255, 3, 0}));
    EXPECT_EQ(StrBytes(""), std::vector<uint8_t>{0});
}

TEST(BinFormatTest, EveryMemberRoundTrips) {
    SampleAll a;
    a.Int = -7;
    a.Dword = 0xDEADBEEF;
    a.Float = -2.5f;
    a.Bool = 1;
    a.Color = 0x80FF0000;
    a.Word = 65535;
    a.Short = -300;
    a.Char = -5;
    a.Byte = 200;
    a.Index = 2;
    a.ByteIndex = 1;
    a.WordIndex = 2;
    a.Acc = 5;
    // 300 characters need the form with the two-byte length.
    a.Text.Assign(std::string(300, 'q').c_str());
    a.Tags.Add(new _str("one"));
    a.Tags.Add(new _str(""));
    a.Node.Name.Assign("n");
    // The array is declared for SampleNode but holds a derived object, so the class name has to be
    // stored with the element for the load to create the right type.
    SampleLeaf *Leaf = new SampleLeaf;
    Leaf->Extra = 11;
    Leaf->Children.Add(new SampleNode);
    a.Node.Children.Add(Leaf);
    a.Ptr.ExpandWith("SampleLeaf", &a.Ptr);
    static_cast<SampleLeaf *>(a.Ptr.Pointee)->Extra = 3;

    Enumerator *Table = ENUM.Get("bin_test_names");
    Table->Add("SampleLeaf", 0);
    // The load must get the same table as the save, since the stream may hold indices into it
    // instead of texts.
    for (Enumerator *t : {static_cast<Enumerator *>(nullptr), Table}) {
        MemoryBinStream m;
        // The flag is static and a refused text or member sets it, so it is cleared for this save
        // to be judged alone.
        BaseClass::BinWriteFailed = false;
        a.SaveBin(&a, nullptr, &m, t, nullptr);
        EXPECT_FALSE(BaseClass::BinWriteFailed);
        SampleAll b;
        b.Int = 99; // loading starts from a reset object
        ASSERT_TRUE(b.LoadBin(&b, nullptr, &m, t));
        // Nothing is left over, so the load consumed exactly what the save wrote.
        EXPECT_EQ(m.BytesLeft(), 0);
        EXPECT_EQ(b.Int, a.Int);
        EXPECT_EQ(b.Dword, a.Dword);
        EXPECT_EQ(b.Float, a.Float);
        EXPECT_EQ(b.Bool, a.Bool);
        EXPECT_EQ(b.Color, a.Color);
        EXPECT_EQ(b.Word, a.Word);
        EXPECT_EQ(b.Short, a.Short);
        EXPECT_EQ(b.Char, a.Char);
        EXPECT_EQ(b.Byte, a.Byte);
        EXPECT_EQ(b.Index, a.Index);
        EXPECT_EQ(b.ByteIndex, a.ByteIndex);
        EXPECT_EQ(b.WordIndex, a.WordIndex);
        EXPECT_EQ(b.Acc, a.Acc);
        EXPECT_STREQ(b.Text.cpchar(), a.Text.cpchar());
        ASSERT_EQ(b.Tags.Count(), 2);
        EXPECT_STREQ(b.Tags[0]->cpchar(), "one");
        EXPECT_STREQ(b.Node.Name.cpchar(), "n");
        ASSERT_EQ(b.Node.Children.Count(), 1);
        SampleLeaf *l = dynamic_cast<SampleLeaf *>(b.Node.Children[0]);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->Extra, 11);
        EXPECT_EQ(l->Children.Count(), 1);
        ASSERT_NE(dynamic_cast<SampleLeaf *>(b.Ptr.Pointee), nullptr);
        EXPECT_EQ(static_cast<SampleLeaf *>(b.Ptr.Pointee)->Extra, 3);
    }
}

TEST(BinFormatTest, SkipListLeavesMembersOut) {
    Pair p;
    p.A.Assign("x");
    p.B = 5;
    Enumerator *Skip = ENUM.Get("bin_test_skip");
    Skip->Add("A", 0);
    MemoryBinStream m;
    p.SaveBin(&p, nullptr, &m, nullptr, Skip);
    // One member is stored. B keeps position 1 although A is left out, so a reader needs no
    // knowledge of the skip list.
    EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{1, 1, 5, 0, 0, 0}));
}

TEST(BinFormatTest, WhatTheFormCannotHoldIsRefusedWithoutDesync) {
    // A text over 65,535 bytes is stored empty; the next member still reads right.
    Pair p;
    p.A.Assign(std::string(70000, 'z').c_str());
    p.B = 3;
    MemoryBinStream m;
    BaseClass::BinWriteFailed = false;
    p.SaveBin(&p, nullptr, &m, nullptr, nullptr);
    EXPECT_TRUE(BaseClass::BinWriteFailed);
    Pair q;
    // The failure is known only on the saving side; the stream itself is well formed and loads.
    ASSERT_TRUE(q.LoadBin(&q, nullptr, &m, nullptr));
    EXPECT_TRUE(q.A.IsEmpty());
    EXPECT_EQ(q.B, 3);

    // More than 255 changed members: stored as a default object.
    Wide w;
    for (int i = 0; i < 300; i++) {
        // i + 1 keeps v[0] from being 0, its default, so that all 300 members count as changed.
        w.v[i] = i + 1;
    }
    MemoryBinStream n;
    BaseClass::BinWriteFailed = false;
    w.SaveBin(&w, nullptr, &n, nullptr, nullptr);
    EXPECT_TRUE(BaseClass::BinWriteFailed);
    EXPECT_EQ(Bytes(n), std::vector<uint8_t>{0});
    // A member past position 255 cannot be addressed either.
    Wide One;
    // The count of 1 would fit here, but the position 280 does not.
    One.v[280] = 1;
    MemoryBinStream o;
    BaseClass::BinWriteFailed = false;
    One.SaveBin(&One, nullptr, &o, nullptr, nullptr);
    EXPECT_TRUE(BaseClass::BinWriteFailed);
    EXPECT_EQ(Bytes(o), std::vector<uint8_t>{0});
}

TEST(BinFormatTest, BadStreamsFailCleanly) {
    SampleAll a;
    a.Text.Assign("hello");
    a.Tags.Add(new _str("t"));
    MemoryBinStream Good;
    a.SaveBin(&a, nullptr, &Good, nullptr, nullptr);
    const std::vector<uint8_t> All = Bytes(Good);
    // Every truncation fails or loads a prefix; none reads past the end.
    for (size_t n = 0; n < All.size(); n++) {
        MemoryBinStream m;
        m.Write(All.data(), unsigned(n));
        SampleAll b;
        // Each shorter length has to fail, including 0: an empty stream is not a default object,
        // which takes one zero byte.
        EXPECT_FALSE(b.LoadBin(&b, nullptr, &m, nullptr)) << n;
    }
    // Each row starts with a count of 1 and a member position. At 14, an array, the bytes FF FF FF
    // 7F make a count of 2,147,483,647 with no data behind it. At 13, a text, 254 announces a
    // length of 65,535 with a single character following. Such sizes must be checked against the
    // bytes left.
    struct Row {
        std::vector<uint8_t> Data;
        const char *Why;
    } Rows[] = {
        {{1, 200}, "member position past the class"},
        {{1, 14, 0xFF, 0xFF, 0xFF, 0x7F}, "array count larger than the data"},
        {{1, 14, 1, 0, 0, 0, 3, 'B', 'a', 'd', 0}, "array element of an unknown class"},
        {{1, 17, 1, 4, 'N', 'o', 'n', 'e'}, "pointer to an unknown class"},
        {{1, 13, 254, 0xFF, 0xFF, 'a'}, "text longer than the data"},
    };
    for (const Row &r : Rows) {
        MemoryBinStream m;
        m.Write(r.Data.data(), unsigned(r.Data.size()));
        SampleAll b;
        EXPECT_FALSE(b.LoadBin(&b, nullptr, &m, nullptr)) << r.Why;
    }
}

TEST(BinFormatTest, NestingDepthIsBounded) {
    // SampleNode holds an array of SampleNode: each level is
    // count 1, position 2 (Children), 4-byte count 1, class name.
    const std::string Name = "SampleNode";
    std::vector<uint8_t> Level = {1, 2, 1, 0, 0, 0, uint8_t(Name.size())};
    Level.insert(Level.end(), Name.begin(), Name.end());
    SampleAll Registers; // makes the node classes known
    // Asking for the number of members triggers the registration.
    Registers.GetAmountOfElements();
    for (int Depth : {10, BaseClass::MaxBinDepth + 10}) {
        MemoryBinStream m;
        for (int i = 0; i < Depth; i++) {
            m.Write(Level.data(), unsigned(Level.size()));
        }
        // The innermost node is a default object. With it the chain is complete, so the deeper one
        // is refused for its depth and not for missing data.
        m.WriteBYTE(0);
        SampleNode n;
        EXPECT_EQ(n.LoadBin(&n, nullptr, &m, nullptr), Depth < BaseClass::MaxBinDepth) << Depth;
    }
}

// A text the form cannot hold is stored empty; the file save that holds it answers false and
// leaves the old file as it was, whichever stream writes it.
TEST(BinFormatTest, ASaveHoldingARefusedTextAnswersFalse) {
    pelmtest::TempDir Dir;
    const std::string File = Dir.File("object.bin");
    Pair Long;
    Long.A.Assign(std::string(70000, 'z').c_str());
    Pair Short;
    Short.A.Assign("fits");
    struct Row {
        const char *Why;
        // Plain function pointers to lambdas that capture nothing. Each saves the object its own
        // way and answers whether the named file was written.
        bool (*Save)(Pair &, const char *);
    };
    const Row Rows[] = {
        {"memory stream",
         [](Pair &p, const char *Name) {
             MemoryBinStream m;
             p.SaveBin(&p, nullptr, &m, nullptr, nullptr);
             return m.WriteToFile(Name);
         }},
        {"unbuffered file stream",
         [](Pair &p, const char *Name) {
             FileWriteBinStream f(Name);
             p.SaveBin(&p, nullptr, &f, nullptr, nullptr);
             // Clear ends the writing, so Committed is asked only after it.
             f.Clear();
             return f.Committed();
         }},
        {"buffered file stream",
         [](Pair &p, const char *Name) {
             FILE_WriteBinStream f(Name, false);
             p.SaveBin(&p, nullptr, &f, nullptr, nullptr);
             f.Clear();
             return f.Committed();
         }},
        {"temporary file moved over its name",
         [](Pair &p, const char *Name) {
             // Without a name the stream writes to a temporary file, which WriteToFile then moves
             // to its final name.
             FileWriteBinStream f(nullptr);
             p.SaveBin(&p, nullptr, &f, nullptr, nullptr);
             return f.WriteToFile(Name);
         }},
    };
    for (const Row &r : Rows) {
        // Put back for each row, since the last save of the row before replaced it.
        ASSERT_TRUE(pelmtest::WriteFile(File, "old")) << r.Why;
        EXPECT_FALSE(r.Save(Long, File.c_str())) << r.Why;
        EXPECT_EQ(pelmtest::ReadFile(File), "old") << r.Why;
        // Nothing here clears BinWriteFailed after the refused save, so that failure must not
        // carry over to the next stream.
        EXPECT_TRUE(r.Save(Short, File.c_str())) << r.Why;
        EXPECT_NE(pelmtest::ReadFile(File), "old") << r.Why;
    }
}

namespace {

// A memory stream whose reader stops once, at the given offset, until released: a load on
// another thread is then held deep inside its nesting.
class HeldStream : public MemoryBinStream {
public:
    explicit HeldStream(unsigned int HoldAt) : m_HoldAt(HoldAt) {}
    unsigned int Read(void *Data, unsigned int n) override {
        // True for the first read that would pass the offset. exchange returns the former value,
        // so later reads go straight through, and it runs only once the offset is reached.
        if (GetReadPos() + n > m_HoldAt && !m_Held.exchange(true)) {
            // Set before waiting, so the other thread knows that the load now stands at this
            // depth.
            m_Reached = true;
            while (!m_Release) {
                std::this_thread::yield();
            }
        }
        return MemoryBinStream::Read(Data, n);
    }
    // Each is set by one thread while the other polls it, so both must be atomic.
    std::atomic<bool> m_Reached{false}, m_Release{false};

private:
    unsigned int m_HoldAt;
    std::atomic<bool> m_Held{false};
};

// Writes Depth levels of 7 + 10 = 17 bytes, each a node with one child, and a zero byte for the
// innermost node: 17 * Depth + 1 bytes in all.
void WriteNodeChain(MemoryBinStream &m, int Depth) {
    const std::string Name = "SampleNode";
    std::vector<uint8_t> Level = {1, 2, 1, 0, 0, 0, uint8_t(Name.size())};
    Level.insert(Level.end(), Name.begin(), Name.end());
    for (int i = 0; i < Depth; i++) {
        m.Write(Level.data(), unsigned(Level.size()));
    }
    m.WriteBYTE(0);
}

} // namespace

// The nesting bound counts one load's own depth: a deep load held on another thread does not
// make a shallow one here fail.
TEST(BinFormatTest, NestingDepthIsCountedPerThread) {
    // Registers the classes before the second thread starts, so that the two loads do not both try
    // to do it.
    SampleAll Registers;
    Registers.GetAmountOfElements();
    // Within the bound by itself, but this depth and the 100 levels of the shallow load add up to
    // 80 more than MaxBinDepth, so a counter shared by the threads would refuse one of them.
    const int Deep = BaseClass::MaxBinDepth - 20;
    MemoryBinStream Probe;
    WriteNodeChain(Probe, Deep);
    // The hold offset is needed before the data is written, so a first copy supplies the size.
    // Size - 1 is the closing zero byte, which is read at full depth.
    HeldStream Held(Probe.Size() - 1);
    WriteNodeChain(Held, Deep);
    // Needs no atomic: it is read only after join, which makes the other thread's write visible.
    bool DeepLoaded = false;
    std::thread Other([&] {
        SampleNode n;
        DeepLoaded = n.LoadBin(&n, nullptr, &Held, nullptr);
    });
    while (!Held.m_Reached) {
        std::this_thread::yield();
    }
    MemoryBinStream Shallow;
    WriteNodeChain(Shallow, 100);
    SampleNode n;
    // Must not be an ASSERT, which would leave the function with the thread still joinable and so
    // end the program.
    EXPECT_TRUE(n.LoadBin(&n, nullptr, &Shallow, nullptr));
    // Must come before join, which would otherwise wait for a thread that is itself waiting.
    Held.m_Release = true;
    Other.join();
    EXPECT_TRUE(DeepLoaded);
}
