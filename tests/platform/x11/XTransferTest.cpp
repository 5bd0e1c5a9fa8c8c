// Putting a selection transfer back together: whole properties, INCR chunks, and owners that
// send the wrong format or more than they may.
#include "platform/x11/XTransfer.h"

#include <gtest/gtest.h>

#include <string>

using x11::Transfer;

namespace {

// One property as the owner would deliver it. An INCR announcement uses Announced and ignores
// Bytes; other steps use Bytes and ignore Announced.
struct Step {
    bool Incr;         // only for the first step
    // Bits per item, as in an X property: 8, 16 or 32.
    int Format;
    std::string Bytes; // format 8
    unsigned long Announced; // INCR's size
};

// Plays the steps into a new transfer, the first through Begin and the others through Chunk. The
// results of the single calls are dropped and only the last state is returned, so a failure has to
// stick: in the row whose chunks add up to 7 against a limit of 6, an empty chunk still follows
// and must not turn Failed into Done.
Transfer::State Feed(const std::vector<Step> &Steps, size_t Limit, std::string *Out) {
    Transfer t(Limit);
    for (size_t i = 0; i < Steps.size(); i++) {
        const Step &s = Steps[i];
        if (i == 0 && s.Incr) {
            // A size of 0 stands for an announcement without an item.
            t.Begin(true, s.Format, &s.Announced, s.Announced != 0 ? 1 : 0);
        } else if (i == 0) {
            t.Begin(false, s.Format, s.Bytes.data(), s.Bytes.size());
        } else {
            t.Chunk(s.Format, s.Bytes.data(), s.Bytes.size());
        }
    }
    // Copied in whatever state the transfer is, so that the caller can see that an unfinished or
    // failed one exposes no bytes.
    Out->assign(t.Bytes().begin(), t.Bytes().end());
    return t.GetState();
}

} // namespace

// The limit applies to a whole property, to the announced size before a chunk arrives, and to the
// sum of the chunks. An announced size below the real one is fine: 2 announced and 4 received is
// still Done.
TEST(XTransfer, Table) {
    struct Row {
        std::vector<Step> Steps;
        size_t Limit;
        Transfer::State State;
        std::string Bytes;
        const char *Why;
    };
    const Row Rows[] = {
        {{{false, 8, "whole", 0}}, 100, Transfer::Done, "whole", "one property"},
        {{{true, 32, "", 9}, {false, 8, "abcd", 0}, {false, 8, "efghi", 0}, {false, 8, "", 0}},
         100, Transfer::Done, "abcdefghi", "INCR chunks, ended by an empty one"},
        {{{true, 32, "", 2}, {false, 8, "abcd", 0}, {false, 8, "", 0}}, 100, Transfer::Done, "abcd",
         "the announced size is a lower bound"},
        {{{true, 32, "", 4}, {false, 8, "abcd", 0}}, 100, Transfer::Waiting, "", "no end chunk yet: nothing given"},
        {{{false, 8, "toolong", 0}}, 6, Transfer::Failed, "", "a property over the limit"},
        {{{true, 32, "", 1000}}, 100, Transfer::Failed, "", "an announcement over the limit"},
        {{{true, 32, "", 4}, {false, 8, "abcd", 0}, {false, 8, "efg", 0}, {false, 8, "", 0}}, 6, Transfer::Failed, "",
         "chunks that add up past the limit"},
        {{{false, 32, "abcd", 0}}, 100, Transfer::Failed, "", "data in another format than 8"},
        {{{true, 8, "", 4}}, 100, Transfer::Failed, "", "an INCR announcement not in format 32"},
        {{{true, 32, "", 0}, {false, 8, "abc", 0}, {false, 8, "", 0}}, 100, Transfer::Done, "abc",
         "an INCR announcement without a size (as some owners send)"},
        {{{true, 32, "", 4}, {false, 16, "ab", 0}}, 100, Transfer::Failed, "", "a chunk not in format 8"},
        {{{true, 32, "", 4}, {false, 8, "", 0}, {false, 8, "late", 0}}, 100, Transfer::Failed, "",
         "a chunk after the end"},
    };
    for (const Row &r : Rows) {
        std::string Out;
        EXPECT_EQ(Feed(r.Steps, r.Limit, &Out), r.State) << r.Why;
        // Nothing is handed out before the transfer is complete.
        EXPECT_EQ(Out, r.State == Transfer::Done ? r.Bytes : std::string()) << r.Why;
    }
}

// A plain property is complete after Begin, without an empty chunk to end it. A second Begin turns
// even a finished transfer into a failed one.
TEST(XTransfer, BeginTwiceFails) {
    Transfer t(10);
    EXPECT_EQ(t.Begin(false, 8, "ab", 2), Transfer::Done);
    EXPECT_EQ(t.Begin(false, 8, "ab", 2), Transfer::Failed);
    EXPECT_EQ(t.Chunk(8, "ab", 2), Transfer::Failed) << "no chunks without INCR";
}
