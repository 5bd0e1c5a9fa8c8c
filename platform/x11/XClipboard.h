// x11::Clipboard: the X11 CLIPBOARD selection for byte flavours named by MIME type
// ("image/png", "image/bmp").
//
// Offer takes the selection for a set of flavours; a thread of its own, on its own display
// connection, then answers other programs' requests (TARGETS and each flavour, in INCR chunks
// when a flavour is too large for one request) until another program takes the selection or
// Shutdown runs. Fetch reads a flavour from whoever owns the selection on a short-lived
// connection of the calling thread, checking every size the owner sends (see x11::Transfer).
//
// Without a display (no DISPLAY, or a server that does not answer) every call answers false.
// Errors the server reports about our connections are ignored (a requestor that vanished);
// errors on other connections go to the handler installed before ours. Call from one thread
// at a time (the program's main thread).
#pragma once

#include <string>
#include <vector>

namespace x11 {

struct Flavour {
    std::string Type; // the target's name
    std::vector<unsigned char> Bytes;
};

class Clipboard {
public:
    // Takes the selection for Flavours (replacing an earlier offer). False when there is no
    // display or the server did not give us the selection.
    static bool Offer(std::vector<Flavour> Flavours);
    // The first of Types the owner converts, in the order given: its name in Type and its
    // bytes in Bytes. False, both untouched, when the selection has no owner, none of the
    // types converts, the owner sends more than Limit bytes or stops answering for Timeout
    // milliseconds. Pump (may be null) runs while waiting, so that another connection of
    // this process that owns the selection can answer.
    static bool Fetch(const std::vector<std::string> &Types, std::string *Type, std::vector<unsigned char> *Bytes,
                      size_t Limit, void (*Pump)(), int TimeoutMs = 3000);
    // Whether our offer still holds the selection.
    static bool Owns();
    // Gives the selection up and ends the serving thread with its connection.
    static void Shutdown();
};

} // namespace x11
