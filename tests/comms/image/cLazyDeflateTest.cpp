// The threaded encoder must give zlib's own bytes (level 6, 32 KB window, memLevel 8) for the
// same feeding: calls of Step bytes, then an empty Z_FINISH call.
#include "comms/image/cLazyDeflate.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using comms::cLazyDeflate;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ZlibStream(const Bytes &Data, size_t Step, int Strategy) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Strategy), Z_OK);
    Bytes Out(deflateBound(&z, uLong(Data.size())) + 1024);
    z.next_out = Out.data();
    z.avail_out = uInt(Out.size());
    for (size_t At = 0; At < Data.size(); At += Step) {
        z.next_in = const_cast<Bytef *>(Data.data() + At);
        z.avail_in = uInt(std::min(Step, Data.size() - At));
        EXPECT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
        EXPECT_EQ(z.avail_in, 0u);
    }
    z.next_in = nullptr;
    z.avail_in = 0;
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    Out.resize(z.total_out);
    deflateEnd(&z);
    return Out;
}

Bytes LazyStream(const Bytes &Data, size_t Step, bool Filtered, int Workers) {
    cLazyDeflate Lazy(Data.size(), Step, Filtered, Workers);
    for (size_t At = 0; At < Data.size(); At += Step) {
        EXPECT_TRUE(Lazy.Put(Data.data() + At, std::min(Step, Data.size() - At)));
    }
    Bytes Out;
    EXPECT_TRUE(Lazy.Finish(&Out));
    return Out;
}

uint32_t Rng(uint32_t *State) {
    *State = *State * 1664525u + 1013904223u;
    return *State >> 8;
}

Bytes Random(size_t n, uint32_t Seed) {
    Bytes d(n);
    for (unsigned char &b : d) {
        b = static_cast<unsigned char>(Rng(&Seed));
    }
    return d;
}

// Rows of a smooth picture with noise, each led by a filter byte and stored as differences
// to the left, like a PNG writer's rows.
Bytes FilteredRows(int Width, int Height, int Channels, uint32_t Seed) {
    const size_t Row = size_t(Width) * Channels + 1;
    Bytes d(Row * Height);
    for (int y = 0; y < Height; y++) {
        unsigned char *r = d.data() + Row * y;
        r[0] = 1;
        int Prev[4] = {};
        for (int x = 0; x < Width; x++) {
            for (int c = 0; c < Channels; c++) {
                const int v = ((x * (c + 1) + y * 3) >> 2) + int(Rng(&Seed) % 3) + (((x / 37) + (y / 23)) % 2) * 40;
                r[1 + x * Channels + c] = static_cast<unsigned char>(v - Prev[c]);
                Prev[c] = v;
            }
        }
    }
    return d;
}

// Bytes whose 3-byte hashes collide: only the top three bits of each byte vary.
Bytes Colliding(size_t n, uint32_t Seed) {
    Bytes d(n);
    for (unsigned char &b : d) {
        b = static_cast<unsigned char>((Rng(&Seed) % 8) << 5);
    }
    return d;
}

// Random bytes repeated from exactly Dist back at At, for the window's edges.
Bytes RepeatAt(size_t n, size_t At, size_t Dist, size_t Len, uint32_t Seed) {
    Bytes d = Random(n, Seed);
    for (size_t i = 0; i < Len; i++) {
        d[At + i] = d[At - Dist + i];
    }
    return d;
}

unsigned Hash3(const Bytes &d, size_t q) { return ((unsigned(d[q]) << 10) ^ (unsigned(d[q + 1]) << 5) ^ d[q + 2]) & 0x7fff; }

// RepeatAt with no other position between the two copies sharing their 3-byte hash, so the
// older copy is the hash head at At.
Bytes RepeatAtUniqueHead(size_t n, size_t At, size_t Dist, size_t Len, uint32_t Seed) {
    Bytes d = RepeatAt(n, At, Dist, Len, Seed);
    const size_t From = At - Dist;
    for (bool Clean = false; !Clean;) {
        Clean = true;
        for (size_t q = From + Len; q + 2 < At; q++) {
            if (Hash3(d, q) == Hash3(d, At)) {
                d[q + 2] ^= 0x5a;
                Clean = false;
            }
        }
    }
    return d;
}

Bytes Runs(size_t n) {
    Bytes d(n);
    for (size_t i = 0; i < n; i++) {
        d[i] = static_cast<unsigned char>((i / 5000) % 3);
    }
    return d;
}

// Text-like data: words from a small vocabulary, so matches of every length and distance.
Bytes Words(size_t n, uint32_t Seed) {
    static const char *const Vocabulary[] = {"the ", "pixel ", "row ", "filter ", "deflate ", "window ", "a ",
                                             "chain ", "of ", "lazy ", "match ", "block\n", "tree ", "bits "};
    std::string s;
    while (s.size() < n) {
        s += Vocabulary[Rng(&Seed) % 14];
    }
    return Bytes(s.begin(), s.begin() + long(n));
}

struct Case {
    const char *Name;
    Bytes Data;
    size_t Step;
};

std::vector<Case> Cases() {
    std::vector<Case> c;
    c.push_back({"empty", {}, 100});
    c.push_back({"one byte", {7}, 100});
    c.push_back({"three bytes", {1, 2, 3}, 1});
    c.push_back({"tiny words", Words(300, 1), 17});
    c.push_back({"random (stored blocks)", Random(200000, 2), 4097});
    c.push_back({"zeros (258-byte matches)", Bytes(300000, 0), 16385});
    c.push_back({"long runs", Runs(400000), 1001});
    c.push_back({"words over 1 MB", Words(1100000, 3), 16385});
    c.push_back({"filtered rows RGBA", FilteredRows(400, 300, 4, 4), 1601});
    c.push_back({"filtered rows gray", FilteredRows(513, 400, 1, 5), 514});
    c.push_back({"colliding hashes", Colliding(300000, 6), 3000});
    for (size_t n : {size_t(32767), size_t(32768), size_t(32769), size_t(65273), size_t(65274), size_t(65536),
                     size_t(65536 + 262), size_t(98042), size_t(131072 + 5)}) {
        c.push_back({"words at a window size", Words(n, uint32_t(n)), 4096});
    }
    // A match exactly MaxDist back from a 32 KB boundary: zlib drops that head when its window
    // slides right there, which happens when a call's data ends 261 bytes past it (steps
    // 65535 and 98303), not otherwise.
    for (size_t Step : {size_t(65535), size_t(98303), size_t(65536), size_t(1000)}) {
        c.push_back({"head at the edge, first slide", RepeatAtUniqueHead(70000, 65274, 32506, 40, 7), Step});
        c.push_back({"head at the edge, second slide", RepeatAtUniqueHead(100000, 98042, 32506, 40, 8), Step});
    }
    c.push_back({"match at the largest distance", RepeatAtUniqueHead(90000, 60000, 32506, 300, 9), 5000});
    c.push_back({"just past the largest distance", RepeatAt(90000, 60000, 32507, 300, 10), 5000});
    c.push_back({"position 0 repeated", RepeatAt(50000, 20000, 20000, 100, 11), 777});
    // Matches reaching into the last bytes, where zlib's search reads past the data.
    Bytes Tail = Words(200000, 12);
    std::copy(Tail.begin() + 150000, Tail.begin() + 150300, Tail.end() - 300);
    c.push_back({"tail matches", Tail, 16385});
    return c;
}

TEST(cLazyDeflate, SameBytesAsZlib) {
    for (const Case &c : Cases()) {
        for (bool Filtered : {true, false}) {
            const Bytes Expected = ZlibStream(c.Data, c.Step, Filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY);
            // Searched on worker threads, or all by the replay when none is given.
            const int Workers = Filtered ? 3 : 0;
            ASSERT_EQ(LazyStream(c.Data, c.Step, Filtered, Workers), Expected)
                << c.Name << " (" << c.Data.size() << " bytes, step " << c.Step << ", "
                << (Filtered ? "filtered" : "default") << ", " << Workers << " workers)";
        }
    }
}

TEST(cLazyDeflate, RefusesTooMuchOrTooLittle) {
    const Bytes Data = Words(1000, 13);
    {
        cLazyDeflate Lazy(500, 100, true, 2);
        EXPECT_TRUE(Lazy.Put(Data.data(), 400));
        EXPECT_FALSE(Lazy.Put(Data.data(), 101));
        Bytes Out = {1};
        EXPECT_FALSE(Lazy.Finish(&Out));
        EXPECT_EQ(Out, Bytes{1});
    }
    {
        // Destroyed unfinished, with searchers and the replay waiting for data.
        cLazyDeflate Lazy(size_t(3) << 20, 1000, true, 3);
        EXPECT_TRUE(Lazy.Put(Data.data(), 1000));
    }
}

} // namespace
