/*
 * Serves and reads the CLIPBOARD selection over two separate kinds of X connection. An offer is
 * handed under a mutex to a serving thread, which takes the selection, reports the outcome through
 * a condition variable, and then answers requests, feeding large flavours piece by piece as the
 * requestor deletes the property. A fetch runs on the caller's thread, on a connection opened for
 * that one call, and puts the owner's reply together through Transfer. Both sides share the error
 * handlers, and each connection has a broken flag that decides whether it may still be closed.
 */
#include "platform/x11/XClipboard.h"

#include "platform/x11/XTransfer.h"
#include "comms/core/cThreadStart.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace x11 {

namespace {

using Clock = std::chrono::steady_clock;

// ---- errors ----

// Our connections, whose errors (a requestor window gone) are expected and ignored.
std::atomic<Display *> s_ServerDisplay{nullptr};
std::atomic<Display *> s_ReaderDisplay{nullptr};
// The handler found in place when ours was installed; errors on displays that are not ours are
// passed on to it.
std::atomic<XErrorHandler> s_OtherErrors{nullptr};
// Connections that broke: Xlib cannot close them, and they stay reachable here.
std::vector<Display *> s_Broken;
// The loss of a connection is recorded on whichever thread made the failing call, the serving one
// or the fetching one.
std::mutex s_BrokenMutex;

// Xlib keeps one error handler for the whole process, so the display pointer is what tells our
// connections from those of others.
int OnError(Display *d, XErrorEvent *e) {
    if (d == s_ServerDisplay.load() || d == s_ReaderDisplay.load()) {
        return 0;
    }
    const XErrorHandler Other = s_OtherErrors.load();
    return Other != nullptr ? Other(d, e) : 0;
}

// Another library may have put its handler in place since (and may later restore the one it
// found); ours goes back on top each time, passing the rest on.
void InstallErrorHandler() {
    const XErrorHandler Previous = XSetErrorHandler(OnError);
    // When ours was still on top, Previous is OnError itself; storing it would make OnError call
    // itself without end.
    if (Previous != OnError) {
        s_OtherErrors = Previous;
    }
}

// A lost server would otherwise end the whole process.
void OnConnectionLost(Display *d, void *Flag) {
    // The flag is the one given to Connect, so each connection reports its own loss. It is atomic
    // because other threads read it, as Owns does.
    static_cast<std::atomic<bool> *>(Flag)->store(true);
    std::lock_guard<std::mutex> Lock(s_BrokenMutex);
    s_Broken.push_back(d);
}

// Null when no display can be opened. BrokenFlag must stay alive as long as calls are made on the
// connection, because the exit handler keeps the pointer.
Display *Connect(std::atomic<bool> *BrokenFlag) {
    InstallErrorHandler();
    Display *d = XOpenDisplay(nullptr);
    if (d != nullptr) {
        XSetIOErrorExitHandler(d, OnConnectionLost, BrokenFlag);
    }
    return d;
}

// The window is never mapped; it only owns the selection or receives converted properties. The
// reader needs PropertyChangeMask to hear of each INCR chunk.
Window MakeWindow(Display *d) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    return w;
}

// ---- the owner ----

struct Offered {
    Atom Type;
    // Shared, so that a running INCR transfer keeps its bytes when a new offer or the loss of the
    // selection clears the current list.
    std::shared_ptr<const std::vector<unsigned char>> Bytes;
};

// An INCR transfer under way to one requestor.
struct Outgoing {
    Window Requestor;
    Atom Property;
    Atom Type;
    std::shared_ptr<const std::vector<unsigned char>> Bytes;
    // Bytes already written; equal to the full size once only the closing empty chunk is left.
    size_t Sent;
    // When the last chunk was written, or the transfer announced; Run drops the entry once this is
    // more than 30 seconds old.
    Clock::time_point Last;
};

// The connection passes from thread to thread without a lock: Start sets it up before the thread
// exists, the thread then uses it alone, and Shutdown touches it again only after the join.
// Whatever both threads need at the same time goes through the mutex or is atomic.
class Server {
public:
    ~Server() { Shutdown(); }
    bool Offer(std::vector<Flavour> Flavours);
    bool Owns();
    void Shutdown();

private:
    bool Start();
    void Run();
    void TakeOffer();
    void Handle(const XEvent &Event);
    void Answer(const XSelectionRequestEvent &Request);
    void Continue(const XPropertyEvent &Event);
    void Wake();
    // Drops the connection (closed or broken) and the wake pipe.
    void Forget();

    // Guards the offer being handed over, its result, m_Stop and m_Owned.
    std::mutex m_Mutex;
    // Waited on in both directions: by Offer for the result, and by Run for the stop once the
    // connection is broken.
    std::condition_variable m_Changed;
    std::thread m_Thread;
    // A byte written to the second end wakes the poll in Run. Both are -1 when no pipe could be
    // made, and Run then polls in short steps instead.
    int m_Wake[2] = {-1, -1};
    // Handed over under the mutex.
    std::vector<Flavour> m_NewOffer;
    bool m_HasNewOffer = false;
    // -1 while the thread has not answered, 0 when the offer was refused, 1 when the selection was
    // taken.
    int m_OfferResult = -1;
    bool m_Stop = false;
    bool m_Owned = false;
    std::atomic<bool> m_Broken{false};
    // The thread's own.
    Display *m_Display = nullptr;
    Window m_Window = 0;
    Atom m_Clipboard = 0, m_Targets = 0, m_Incr = 0;
    // Both the largest flavour sent in one piece and the size of each INCR chunk.
    size_t m_ChunkBytes = 0;
    std::vector<Offered> m_Current;
    std::vector<Outgoing> m_Outgoing;
};

// Defined after s_Broken, so it is destroyed first, and a connection lost during its final
// Shutdown can still be recorded there.
Server s_Server;

// Does nothing when the thread runs on a working connection. Otherwise it fills in every field the
// thread reads before launching it.
bool Server::Start() {
    if (m_Thread.joinable()) {
        if (!m_Broken) {
            return true;
        }
        // The server went away; a later one may be there now.
        Shutdown();
    }
    m_Broken = false;
    m_Display = Connect(&m_Broken);
    if (m_Display == nullptr) {
        return false;
    }
    s_ServerDisplay = m_Display;
    m_Window = MakeWindow(m_Display);
    m_Clipboard = XInternAtom(m_Display, "CLIPBOARD", False);
    m_Targets = XInternAtom(m_Display, "TARGETS", False);
    m_Incr = XInternAtom(m_Display, "INCR", False);
    // Well under one request, whatever the server's limit.
    const long MaxRequest = XExtendedMaxRequestSize(m_Display) > 0 ? XExtendedMaxRequestSize(m_Display)
                                                                    : XMaxRequestSize(m_Display);
    // The request size counts 4-byte units, so this is half a request in bytes, kept between 4 KiB
    // and 1 MiB. A limit of 65535 units gives 131070 bytes; 4194303 units would give 8388606 and
    // are cut to 1048576.
    m_ChunkBytes = std::clamp<size_t>(size_t(MaxRequest) * 4 / 2, 4096, size_t(1) << 20);
    XFlush(m_Display);
    // Non-blocking on both ends: Wake must not stall on a full pipe, and the draining loop in Run
    // ends when the pipe is empty.
    if (pipe2(m_Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_Wake[0] = m_Wake[1] = -1;
    }
    // An earlier Shutdown leaves this true, and the new thread would return at once.
    m_Stop = false;
    m_Thread = comms::StartThread([this] { Run(); });
    // Without a thread nobody could answer requests, so the connection is closed again, and the
    // next offer starts afresh.
    if (!m_Thread.joinable()) {
        XCloseDisplay(m_Display);
        Forget();
        return false;
    }
    return true;
}

void Server::Forget() {
    m_Display = nullptr;
    // Otherwise a display opened later at the same address by other code would have its errors
    // swallowed as ours.
    s_ServerDisplay = nullptr;
    for (int &Fd : m_Wake) {
        if (Fd != -1) {
            close(Fd);
            Fd = -1;
        }
    }
}

// A write that fails because the pipe is full does no harm: the bytes already in it end the poll
// just as well.
void Server::Wake() {
    if (m_Wake[1] != -1) {
        const char Byte = 1;
        ssize_t Ignored = write(m_Wake[1], &Byte, 1);
        (void)Ignored;
    }
}

// Blocks the caller until the serving thread has answered, the connection breaks or five seconds
// pass; without an answer the result is false.
bool Server::Offer(std::vector<Flavour> Flavours) {
    if (!Start()) {
        return false;
    }
    std::unique_lock<std::mutex> Lock(m_Mutex);
    m_NewOffer = std::move(Flavours);
    m_HasNewOffer = true;
    // Back to pending, so that the result of an earlier offer cannot satisfy the wait below.
    m_OfferResult = -1;
    Wake();
    // The wait releases the mutex, which TakeOffer needs to collect the offer.
    m_Changed.wait_for(Lock, std::chrono::seconds(5), [this] { return m_OfferResult != -1 || m_Broken; });
    return m_OfferResult == 1;
}

bool Server::Owns() {
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // The flag is set before Run gets round to clearing m_Owned, so both are checked.
    return m_Owned && !m_Broken;
}

// Harmless when no thread runs. The order matters: ask for the stop, join, and only then touch the
// connection, which belongs to the thread until it has ended.
void Server::Shutdown() {
    if (!m_Thread.joinable()) {
        return;
    }
    {
        // Run may be asleep in poll or in the condition variable, so both are woken. Setting the
        // flag under the mutex keeps it from slipping in between Run's check and its sleep.
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Stop = true;
        Wake();
        m_Changed.notify_all();
    }
    m_Thread.join();
    if (!m_Broken) {
        // Destroying the window gives the selection up.
        XDestroyWindow(m_Display, m_Window);
        XCloseDisplay(m_Display);
    }
    Forget();
    m_Current.clear();
    m_Outgoing.clear();
    m_Owned = false;
    m_HasNewOffer = false;
}

// Runs on the serving thread. The offer is moved out under the mutex, and the X calls are made
// without it, so that Owns need not wait for the server's replies.
void Server::TakeOffer() {
    std::vector<Flavour> Flavours;
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (!m_HasNewOffer) {
            return;
        }
        Flavours = std::move(m_NewOffer);
        m_NewOffer.clear();
        m_HasNewOffer = false;
    }
    m_Current.clear();
    for (Flavour &f : Flavours) {
        m_Current.push_back({XInternAtom(m_Display, f.Type.c_str(), False),
                             std::make_shared<const std::vector<unsigned char>>(std::move(f.Bytes))});
    }
    XSetSelectionOwner(m_Display, m_Clipboard, m_Window, CurrentTime);
    // Taking the selection brings no reply of its own; asking for the owner afterwards shows
    // whether it worked.
    const bool Owned = !m_Broken && XGetSelectionOwner(m_Display, m_Clipboard) == m_Window;
    if (!Owned) {
        m_Current.clear();
    }
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Owned = Owned;
    m_OfferResult = Owned ? 1 : 0;
    m_Changed.notify_all();
}

void Server::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            if (m_Stop) {
                return;
            }
        }
        try {
            TakeOffer();
            // Events are drained before polling because Xlib may already hold some in its own
            // queue, which a poll on the socket would not show.
            while (!m_Broken && XPending(m_Display) > 0) {
                XEvent Event;
                XNextEvent(m_Display, &Event);
                Handle(Event);
            }
        } catch (const std::bad_alloc &) {
            // Out of memory: what is offered goes, the connection stays.
            m_Current.clear();
            m_Outgoing.clear();
            std::lock_guard<std::mutex> Lock(m_Mutex);
            // A caller still waiting in Offer gets a refusal instead of sitting out its timeout; a
            // result already given stays.
            if (m_OfferResult == -1) {
                m_OfferResult = 0;
            }
            m_Changed.notify_all();
        }
        if (m_Broken) {
            // Nothing more can be done on the connection; wait to be stopped.
            std::unique_lock<std::mutex> Lock(m_Mutex);
            m_Owned = false;
            m_Changed.notify_all();
            m_Changed.wait(Lock, [this] { return m_Stop; });
            return;
        }
        // A requestor that stopped taking chunks is dropped after a while.
        const Clock::time_point Now = Clock::now();
        m_Outgoing.erase(std::remove_if(m_Outgoing.begin(), m_Outgoing.end(),
                                        [&](const Outgoing &o) { return Now - o.Last > std::chrono::seconds(30); }),
                         m_Outgoing.end());
        pollfd Fds[2] = {{ConnectionNumber(m_Display), POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
        // With the pipe, the one-second timeout is there only to revisit stalled transfers.
        // Without it, 20 ms steps are how a new offer or a stop gets noticed, and the count of 1
        // leaves the pipe's entry out.
        poll(Fds, m_Wake[0] != -1 ? 2 : 1, m_Wake[0] != -1 ? 1000 : 20);
        char Drain[64];
        // Bytes left in the pipe would make every later poll return at once.
        while (m_Wake[0] != -1 && read(m_Wake[0], Drain, sizeof Drain) > 0) {
        }
    }
}

void Server::Handle(const XEvent &Event) {
    if (Event.type == SelectionRequest) {
        Answer(Event.xselectionrequest);
    } else if (Event.type == SelectionClear && Event.xselectionclear.selection == m_Clipboard) {
        // Transfers already under way go on, since each holds its own share of the bytes.
        m_Current.clear();
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Owned = false;
    } else if (Event.type == PropertyNotify && Event.xproperty.state == PropertyDelete) {
        // Only deletions count: our own writes to the requestor's property raise notices too, and
        // they must not push the transfer forward.
        Continue(Event.xproperty);
    }
}

// Every request gets a SelectionNotify. Its property stays None, which means refusal, unless a
// branch below has written the data; without a reply the requestor would wait in vain.
void Server::Answer(const XSelectionRequestEvent &Request) {
    XSelectionEvent Reply = {};
    Reply.type = SelectionNotify;
    Reply.display = Request.display;
    Reply.requestor = Request.requestor;
    Reply.selection = Request.selection;
    Reply.target = Request.target;
    Reply.time = Request.time;
    Reply.property = None;
    // Old clients name no property: the target's name serves.
    const Atom Property = Request.property != None ? Request.property : Request.target;
    if (Request.selection == m_Clipboard && !m_Current.empty()) {
        if (Request.target == m_Targets) {
            // Xlib takes format-32 items as longs, even where a long has 64 bits, hence the
            // element type. Two flavours give three atoms, TARGETS itself being the first.
            std::vector<long> Atoms = {long(m_Targets)};
            for (const Offered &o : m_Current) {
                Atoms.push_back(long(o.Type));
            }
            XChangeProperty(m_Display, Request.requestor, Property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(Atoms.data()), int(Atoms.size()));
            Reply.property = Property;
        } else {
            for (const Offered &o : m_Current) {
                if (o.Type != Request.target) {
                    continue;
                }
                if (o.Bytes->size() <= m_ChunkBytes) {
                    XChangeProperty(m_Display, Request.requestor, Property, o.Type, 8, PropModeReplace,
                                    o.Bytes->data(), int(o.Bytes->size()));
                } else {
                    // Announced with its size; the requestor deletes the property for each chunk.
                    XSelectInput(m_Display, Request.requestor, PropertyChangeMask);
                    const long Size = long(o.Bytes->size());
                    // Written only after the requestor's property events were selected; otherwise
                    // the deletion that asks for the first chunk could go unnoticed.
                    XChangeProperty(m_Display, Request.requestor, Property, m_Incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(&Size), 1);
                    // Nothing is sent yet: the first chunk goes out when the requestor deletes the
                    // announcement.
                    m_Outgoing.push_back({Request.requestor, Property, o.Type, o.Bytes, 0, Clock::now()});
                }
                Reply.property = Property;
                break;
            }
        }
    }
    // Sent after the property is written, so the requestor finds the data in place when the notice
    // arrives.
    XSendEvent(m_Display, Request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&Reply));
    XFlush(m_Display);
}

// Answers one deletion with one chunk. Window and property together identify the transfer, as one
// requestor may have several running; a deletion that matches none is ignored.
void Server::Continue(const XPropertyEvent &Event) {
    for (size_t i = 0; i < m_Outgoing.size(); i++) {
        Outgoing &o = m_Outgoing[i];
        if (o.Requestor != Event.window || o.Property != Event.atom) {
            continue;
        }
        // With chunks of 131070 bytes, a flavour of 300000 goes out as 131070, 131070 and 37860
        // bytes. The next deletion finds nothing left, so n is 0 and an empty property is written.
        const size_t n = std::min(m_ChunkBytes, o.Bytes->size() - o.Sent);
        XChangeProperty(m_Display, o.Requestor, o.Property, o.Type, 8, PropModeReplace, o.Bytes->data() + o.Sent,
                        int(n));
        o.Sent += n;
        o.Last = Clock::now();
        if (n == 0) {
            // The empty chunk ends it.
            const Window Requestor = o.Requestor;
            m_Outgoing.erase(m_Outgoing.begin() + long(i));
            const bool More = std::any_of(m_Outgoing.begin(), m_Outgoing.end(),
                                          [&](const Outgoing &x) { return x.Requestor == Requestor; });
            // Another flavour may still be on its way to the same window and needs these events.
            if (!More) {
                XSelectInput(m_Display, Requestor, NoEventMask);
            }
        }
        XFlush(m_Display);
        // Leaving here also matters after the erase, which makes o and the index stale.
        return;
    }
}

// ---- the reader ----

// Waits for an event of the window that Match accepts; false after TimeoutMs without one.
template <class MatchFn>
bool WaitFor(Display *d, const std::atomic<bool> &Broken, XEvent *Event, MatchFn Match, void (*Pump)(),
             int TimeoutMs) {
    // The deadline counts from this call, so in an INCR transfer the timeout starts again for each
    // chunk.
    const Clock::time_point Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        // Events that do not match are thrown away; the connection serves a single fetch, so
        // nobody else waits for them.
        while (!Broken && XPending(d) > 0) {
            XNextEvent(d, Event);
            if (Match(*Event)) {
                return true;
            }
        }
        if (Broken || Clock::now() >= Deadline) {
            return false;
        }
        if (Pump != nullptr) {
            Pump();
        }
        pollfd Fd = {ConnectionNumber(d), POLLIN, 0};
        // Data on the socket ends the poll early. The shorter step with a Pump lets another
        // connection of this process answer quickly.
        poll(&Fd, 1, Pump != nullptr ? 5 : 50);
    }
}

// Reads and deletes the property; Type None when it is not there.
struct Property {
    Atom Type = None;
    int Format = 0;
    unsigned long Items = 0;
    unsigned long After = 0;
    unsigned char *Data = nullptr;
    ~Property() {
        if (Data != nullptr) {
            XFree(Data);
        }
    }
    bool Read(Display *d, Window w, Atom Name, size_t Limit) {
        // In 32-bit units, one past the limit so that a larger property shows in After.
        const long Units = long(std::min<size_t>(Limit / 4 + 1, 0x7FFFFFFF / 4));
        // True deletes the property once it has been read to its end, which during INCR asks the
        // owner for the next chunk. A Limit of 10 reads 3 units, or 12 bytes: a property of 20
        // bytes leaves 8 in After, while one of 11 fits and is turned down by Transfer.
        return XGetWindowProperty(d, w, Name, 0, Units, True, AnyPropertyType, &Type, &Format, &Items, &After,
                                  &Data) == Success;
    }
};

// Tries the types in order. A type the owner refuses or sends badly leads to the next one, but no
// reply at all to a conversion ends the search. The outputs are written only on success.
bool FetchOn(Display *d, const std::atomic<bool> &Broken, const std::vector<std::string> &Types, std::string *Type,
             std::vector<unsigned char> *Bytes, size_t Limit, void (*Pump)(), int TimeoutMs) {
    const Window w = MakeWindow(d);
    const Atom Clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom Incr = XInternAtom(d, "INCR", False);
    const Atom Target = XInternAtom(d, "PELMORA_CLIPBOARD", False);
    bool Found = false;
    if (XGetSelectionOwner(d, Clipboard) != None) {
        for (const std::string &Name : Types) {
            const Atom Wanted = XInternAtom(d, Name.c_str(), False);
            XConvertSelection(d, Clipboard, Wanted, Target, w, CurrentTime);
            XFlush(d);
            XEvent Event;
            if (!WaitFor(
                    d, Broken, &Event,
                    [&](const XEvent &e) { return e.type == SelectionNotify && e.xselection.requestor == w; }, Pump,
                    TimeoutMs)) {
                break;
            }
            if (Event.xselection.property == None) {
                continue;
            }
            Transfer t(Limit);
            {
                // Reading an INCR announcement also deletes it, which tells the owner to start
                // sending.
                Property p;
                if (!p.Read(d, w, Target, Limit) || p.Type == None || p.After > 0) {
                    continue;
                }
                t.Begin(p.Type == Incr, p.Format, p.Data, p.Items);
            }
            // A whole property has already ended in Done or Failed, so this loop runs for INCR
            // only. Leaving it early keeps the state at Waiting, which counts as not found.
            while (t.GetState() == Transfer::Waiting) {
                if (!WaitFor(
                        d, Broken, &Event,
                        [&](const XEvent &e) {
                            return e.type == PropertyNotify && e.xproperty.window == w && e.xproperty.atom == Target &&
                                   e.xproperty.state == PropertyNewValue;
                        },
                        Pump, TimeoutMs)) {
                    break;
                }
                Property p;
                if (!p.Read(d, w, Target, Limit) || p.After > 0) {
                    break;
                }
                // A notice of a chunk read already finds nothing.
                if (p.Type != None) {
                    // The closing chunk has a type but no items, which sets it apart from a
                    // missing property; Chunk turns it into Done.
                    t.Chunk(p.Format, p.Data, p.Items);
                }
            }
            // An empty result counts as not found, and the next type gets its turn.
            if (t.GetState() == Transfer::Done && !t.Bytes().empty()) {
                *Type = Name;
                *Bytes = t.Bytes();
                Found = true;
                break;
            }
        }
    }
    if (!Broken) {
        XDestroyWindow(d, w);
    }
    return Found;
}

} // namespace

bool Clipboard::Offer(std::vector<Flavour> Flavours) { return s_Server.Offer(std::move(Flavours)); }

bool Clipboard::Owns() { return s_Server.Owns(); }

void Clipboard::Shutdown() { s_Server.Shutdown(); }

bool Clipboard::Fetch(const std::vector<std::string> &Types, std::string *Type, std::vector<unsigned char> *Bytes,
                      size_t Limit, void (*Pump)(), int TimeoutMs) {
    if (Type == nullptr || Bytes == nullptr) {
        return false;
    }
    std::atomic<bool> Broken{false};
    Display *d = Connect(&Broken);
    if (d == nullptr) {
        return false;
    }
    // From here on, errors on this connection are ignored, for instance when the owner's window
    // vanishes.
    s_ReaderDisplay = d;
    bool Found = false;
    try {
        Found = FetchOn(d, Broken, Types, Type, Bytes, Limit, Pump, TimeoutMs);
    } catch (const std::bad_alloc &) {
        Found = false;
    }
    if (!Broken) {
        XCloseDisplay(d);
    }
    s_ReaderDisplay = nullptr;
    return Found;
}

} // namespace x11
