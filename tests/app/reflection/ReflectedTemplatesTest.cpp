/*
 * Tests for the reflected containers and callbacks: arrays and pointers of objects that create
 * their elements by class name, the registry that finds classes, method members, and widget
 * callbacks. The container tests save into a memory stream or build its bytes by hand, load them
 * again and look at the classes, values and parents that result. Log output and the keyboard state
 * reach the code through replaceable function hooks, which the tests swap for their own and put
 * back afterwards. Constructing a SampleAll first matters in the container tests, since that
 * registers the node classes by name.
 */
#include "app/core/BinStream.h"
#include "app/reflection/WBaseCallback.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/reflection/ReflectionSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects log lines while alive.
struct LogCapture {
    // The hook is a plain function pointer and cannot carry a capture, so the lines go into a
    // static list. It is cleared here because it outlives a single LogCapture.
    LogCapture() {
        Saved = comms::cCoreHooks::LogLine;
        Lines().clear();
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *Text) { Lines().push_back(Text); };
    }
    ~LogCapture() { comms::cCoreHooks::LogLine = Saved; }
    static std::vector<std::string> &Lines() {
        static std::vector<std::string> l;
        return l;
    }
    bool Has(const std::string &Part) const {
        for (const std::string &l : Lines()) {
            if (l.find(Part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void (*Saved)(comms::cLogLevel, const char *);
};

// Element classes without a name of their own: their arrays share "ClassArray.BaseClass".
class PlainA : public BaseClass {
public:
    bool CheckDirectCasting() override { return true; }
    BaseClass *new_element() override { return new PlainA; }
};
class PlainB : public BaseClass {
public:
    bool CheckDirectCasting() override { return true; }
    BaseClass *new_element() override { return new PlainB; }
};

// The length is passed explicitly, as binary data holds zero bytes that would end a C string
// early.
std::string Bytes(MemoryBinStream &m) { return std::string(reinterpret_cast<char *>(m.GetData()), m.Size()); }

void Stream(MemoryBinStream &m, const std::string &b) { m.Write(b.data(), unsigned(b.size())); }

} // namespace

TEST(ReflectedArrayTest, DerivedElementsRoundTripThroughTheBinaryForm) {
    SampleAll Registers; // makes SampleNode and SampleLeaf known by name
    ClassArray<SampleNode> a;
    SampleNode *n = new SampleNode;
    n->Weight = 2;
    SampleLeaf *l = new SampleLeaf;
    l->Extra = 7;
    l->Name.Assign("leaf");
    a.Add(n);
    // The array is now node, null. Inserting the leaf at 1 makes it node, leaf, null, and with
    // three slots index 5 is out of range.
    a.Add(nullptr);
    ASSERT_TRUE(a.Insert(1, l));
    EXPECT_FALSE(a.Insert(5, nullptr)) << "past the end";
    EXPECT_EQ(l->GetParent(), &a);

    MemoryBinStream m;
    a.SaveBin(&a, nullptr, &m, nullptr, nullptr);
    // The count is written first, as four bytes with the low one leading, and it covers the two
    // real elements.
    EXPECT_EQ(Bytes(m).substr(0, 4), std::string("\2\0\0\0", 4)) << "the null slot is left out";
    ClassArray<SampleNode> b;
    // This element stays at index 0, so the loaded ones appear at 1 and 2.
    b.Add(new SampleNode); // loading appends
    ASSERT_TRUE(b.LoadBin(&b, nullptr, &m, nullptr));
    ASSERT_EQ(b.Count(), 3);
    EXPECT_STREQ(b[1]->GetClassName(), "SampleNode");
    EXPECT_EQ(b[1]->Weight, 2.0f);
    // The array is declared for SampleNode, so the cast proves that the stored class name, and not
    // the element type, decided what was created.
    SampleLeaf *Back = dynamic_cast<SampleLeaf *>(b[2]);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Extra, 7);
    EXPECT_STREQ(Back->Name.cpchar(), "leaf");
    EXPECT_EQ(Back->GetParent(), &b);

    // Empty forms, and a count with the top bit set.
    MemoryBinStream e;
    ClassArray<SampleNode>().SaveBin(nullptr, nullptr, &e, nullptr, nullptr);
    EXPECT_EQ(Bytes(e), std::string(4, '\0'));
    MemoryBinStream Huge;
    // These bytes are 0x80000000, a negative number when taken as a signed int. The load must fail
    // without adding an element. The length 4 is needed because the literal begins with zero
    // bytes.
    Stream(Huge, std::string("\0\0\0\x80", 4));
    ClassArray<SampleNode> c;
    EXPECT_FALSE(c.LoadBin(&c, nullptr, &Huge, nullptr));
    EXPECT_EQ(c.Count(), 0);

    EXPECT_TRUE(b.MoveElement(0, 0));
    EXPECT_FALSE(b.MoveElement(0, -1)) << "the first element cannot move up";
}

// A file may name any registered class; only classes derived from the element class are made.
TEST(ReflectedArrayTest, ForeignClassesAreRefusedOnEveryPath) {
    SampleAll Registers;
    // The name has to be known to the registry; otherwise the refusals below could come from an
    // unknown class instead of a wrong one.
    reg_class(&Registers, nullptr); // a registered class that is no SampleNode
    LogCapture Log;

    // Binary: count 1, then the name of a registered class that is not a SampleNode.
    MemoryBinStream m;
    m.WriteDWORD(1);
    _str::WriteBinString("SampleAll", 9, &m, nullptr);
    m.WriteBYTE(0);
    ClassArray<SampleNode> a;
    EXPECT_FALSE(a.LoadBin(&a, nullptr, &m, nullptr));
    EXPECT_EQ(a.Count(), 0);
    EXPECT_TRUE(Log.Has("\"SampleAll\" cannot be an element of \"ClassArray.SampleNode\"")) << "logged";

    MemoryBinStream p;
    // A leading 1 announces an object, followed by its class name; a 0 stands for an empty
    // pointer, as the next test uses.
    p.WriteBYTE(1);
    _str::WriteBinString("SampleAll", 9, &p, nullptr);
    ClassPtr<SampleNode> Ptr;
    // The pointer starts out filled, so the null check after the load shows that a refused object
    // does not leave the old one behind.
    Ptr.ExpandWith("SampleNode", &Ptr);
    EXPECT_FALSE(Ptr.LoadBin(&Ptr, nullptr, &p, nullptr));
    EXPECT_EQ(Ptr.Pointee, nullptr);

    // Text: the sub-item is not taken.
    Log.Lines().clear();
    xmlQuote q;
    ASSERT_GT(q.Load("<SampleAll><Ptr><SampleAll></SampleAll></Ptr></SampleAll>"), 0);
    ErrorPager Errors;
    Registers.Load(q, &Registers, &Errors);
    EXPECT_EQ(Registers.Ptr.Pointee, nullptr);
    EXPECT_TRUE(Log.Has("SampleAll"));

    // Copy: arrays of different element classes share a name but do not mix.
    ClassArray<PlainA> As;
    ClassArray<PlainB> Bs;
    // With equal names, a comparison by name would let the copy through, so the refusal must rest
    // on the element class itself.
    ASSERT_STREQ(As.GetClassName(), Bs.GetClassName());
    As.Add(new PlainA);
    Log.Lines().clear();
    // The copy runs from As into Bs, which has to stay empty.
    EXPECT_FALSE(As.Copy(&Bs, false));
    EXPECT_EQ(Bs.Count(), 0);
    EXPECT_TRUE(Log.Has("ClassArray.BaseClass"));
    // The shared prototype hands the work to the array itself.
    Bs.Add(new PlainB);
    // The call is made on As but its argument is Bs, so Bs is emptied and As keeps its element.
    As.reset_class(&Bs);
    EXPECT_EQ(Bs.Count(), 0);
    EXPECT_EQ(As.Count(), 1);
}

// Loading or copying into a filled pointer replaces its object (leak detection checks it).
TEST(ReflectedPointerTest, FilledPointerDropsItsObject) {
    SampleAll Registers;
    ClassPtr<SampleNode> p;
    // ExpandWith answers 0 when the object was created.
    ASSERT_EQ(p.ExpandWith("SampleLeaf", &p), 0);
    MemoryBinStream Empty;
    Empty.WriteBYTE(0);
    EXPECT_TRUE(p.LoadBin(&p, nullptr, &Empty, nullptr));
    EXPECT_EQ(p.Pointee, nullptr);

    ClassPtr<SampleNode> Src, Dst;
    Src.ExpandWith("SampleLeaf", &Src);
    static_cast<SampleLeaf *>(Src.Pointee)->Extra = 5;
    // The target begins with a plain node, so the copy has to replace the object with one of the
    // source's class, not just copy fields into it.
    Dst.ExpandWith("SampleNode", &Dst);
    EXPECT_TRUE(Src.Copy(&Dst, true));
    ASSERT_NE(dynamic_cast<SampleLeaf *>(Dst.Pointee), nullptr);
    EXPECT_EQ(static_cast<SampleLeaf *>(Dst.Pointee)->Extra, 5);
    // The copied object must name the pointer that now holds it as parent, not the one it was
    // copied from.
    EXPECT_EQ(Dst.Pointee->GetParent(), &Dst);
}

TEST(RegistrationTest, MethodsAndDottedNames) {
    SampleAll o;
    BaseClass *m = _get_method(&o, &SampleAll::Press);
    EXPECT_STREQ(m->GetClassName(), "_method");
    // Without an object the call does nothing, which is why the counter stands at 1 after the next
    // call.
    m->call(nullptr, nullptr);
    m->call(&o, nullptr);
    EXPECT_EQ(o.Presses, 1);
    // A new element of a method member is an empty wrapper: it does not take over the function of
    // the one that made it.
    BaseClass *Fresh = m->new_element();
    Fresh->call(&o, nullptr); // no function: nothing happens
    EXPECT_EQ(o.Presses, 1);
    delete Fresh;
    delete m;

    ClassArray<SampleLeaf> a;
    reg_class_auto(&a, nullptr);
    // reg_class_auto has not entered the array under its dotted name; the explicit reg_class below
    // does. The order matters, as the lookup would succeed once that has run.
    EXPECT_EQ(GetCGARB().FindClass("ClassArray.SampleLeaf"), nullptr);
    reg_class(&a, nullptr);
    OneClassStorage *s = GetCGARB().FindClass("ClassArray.SampleLeaf");
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->OneMemb, nullptr);
}

namespace {

struct Target {
    std::vector<int> Got;
    bool Answer = true;
    bool B0() { return Record({}); }
    bool B2(int a, int b) { return Record({a, b}); }
    bool B5(int a, int b, int c, int d, int e) { return Record({a, b, c, d, e}); }
    void V0() { Record({}); }
    void V1(int a) { Record({a}); }
    void V5(int a, int b, int c, int d, int e) { Record({a, b, c, d, e}); }
    // The 1 put in front tells a call without arguments, {1}, from no call at all, {}. B2(3, 4)
    // leaves {1, 3, 4}.
    bool Record(std::vector<int> Args) {
        Got = Args;
        Got.insert(Got.begin(), 1);
        return Answer;
    }
};
// The free functions have no object of their own and record into this one, so it must be set
// before they run.
Target *Shared;
bool FreeB1(int a) { return Shared->Record({a}); }
void FreeV0() { Shared->Record({}); }
void FreeV3(int a, int b, int c) { Shared->Record({a, b, c}); }

// Static, because the hook lambdas below capture nothing and still have to see what a test sets.
struct Keys {
    static inline int Key = 0;
    static inline bool Ctrl = false, Alt = false, Shift = false;
    static inline BaseWidget *Child = nullptr;
};

} // namespace

TEST(WidgetCallbackTest, ShapesArgumentsAndResults) {
    Target t;
    Shared = &t;
    // In these rows the type is a base plus the argument count: 1 for methods returning bool, 7
    // for void methods, 13 for free functions returning bool and 19 for free void functions. B2
    // with two arguments gives 3, and FreeV3 with three gives 22.
    struct Row {
        WBaseCallback *Callback;
        int Type;
        std::vector<int> Args; // as recorded: 1 (called), then the arguments
        bool Answer;
    } Rows[] = {
        {new wpcallback<Target>(&t, &Target::B0), 1, {1}, true},
        {new wpcallback<Target>(&t, &Target::B2, 3, 4), 3, {1, 3, 4}, true},
        {new wpcallback<Target>(&t, &Target::B5, 1, 2, 3, 4, 5), 6, {1, 1, 2, 3, 4, 5}, true},
        {new wpcallback<Target>(&t, &Target::V0), 7, {1}, false},
        {new wpcallback<Target>(&t, &Target::V1, 9), 8, {1, 9}, false},
        {new wpcallback<Target>(&t, &Target::V5, 5, 4, 3, 2, 1), 12, {1, 5, 4, 3, 2, 1}, false},
        {new wpcallback<Target>(&t, &FreeB1, 6), 14, {1, 6}, true},
        {new wpcallback<Target>(&t, &FreeV0), 19, {1}, false},
        {new wpcallback<Target>(&t, &FreeV3, 7, 8, 9), 22, {1, 7, 8, 9}, false},
    };
    for (Row &r : Rows) {
        auto *c = static_cast<wpcallback<Target> *>(r.Callback);
        SCOPED_TRACE(c->CallType);
        EXPECT_EQ(c->CallType, r.Type);
        EXPECT_EQ(c->HotKey, 0u);
        t.Got.clear();
        EXPECT_EQ(c->call(), r.Answer) << "functions answering nothing answer false";
        EXPECT_EQ(t.Got, r.Args);
        // A type that none of the rows uses must call nothing and answer false.
        c->CallType = 25;
        t.Got.clear();
        EXPECT_FALSE(c->call());
        EXPECT_TRUE(t.Got.empty());
        // The type is put back as well, so the missing object is the sole reason for the refusal.
        // This holds for the free functions too, although they do not use the object.
        c->Obj = nullptr;
        c->CallType = r.Type;
        EXPECT_FALSE(c->call());
        EXPECT_TRUE(t.Got.empty()) << "no object, no call";
        delete r.Callback;
    }
}

TEST(WidgetCallbackTest, KeysDependentWidgetsAndPool) {
    // The hooks are shared by the whole program, so the originals are kept and restored at the end
    // of the test.
    auto SavedKey = WidgetCallbackHooks::LastKey;
    auto SavedCtrl = WidgetCallbackHooks::Ctrl, SavedAlt = WidgetCallbackHooks::Alt,
         SavedShift = WidgetCallbackHooks::Shift;
    auto SavedSub = WidgetCallbackHooks::IsSubWidgetOfCurrent;
    WidgetCallbackHooks::LastKey = [] { return Keys::Key; };
    WidgetCallbackHooks::Ctrl = [] { return Keys::Ctrl; };
    WidgetCallbackHooks::Alt = [] { return Keys::Alt; };
    WidgetCallbackHooks::Shift = [] { return Keys::Shift; };
    WidgetCallbackHooks::IsSubWidgetOfCurrent = [](BaseWidget *w) { return w == Keys::Child; };

    Target t;
    auto *Return = new wpcallback<Target>(&t, &Target::B0);
    // A hot key without modifier bits fires for that key alone: key 13 with Ctrl, Alt or Shift
    // held is refused, just like key 27.
    Return->HotKey = 13;
    struct KeyRow {
        int Key;
        bool Ctrl, Alt, Shift, Fires;
    } KeyRows[] = {
        {13, false, false, false, true}, {27, false, false, false, false}, {13, true, false, false, false},
        {13, false, true, false, false}, {13, false, false, true, false},
    };
    for (const KeyRow &k : KeyRows) {
        Keys::Key = k.Key;
        Keys::Ctrl = k.Ctrl;
        Keys::Alt = k.Alt;
        Keys::Shift = k.Shift;
        EXPECT_EQ(Return->call(), k.Fires) << k.Key << k.Ctrl << k.Alt << k.Shift;
    }
    Return->HotKey = 13 | KeyFilterCtrl;
    Keys::Ctrl = true;
    Keys::Key = 13;
    Keys::Alt = Keys::Shift = false;
    EXPECT_TRUE(Return->call()) << "a required modifier held";

    // A dependent widget that is no longer a sub-widget removes the callback unheard.
    int Widget = 0;
    auto *Dependent = new wpcallback<Target>(&t, &Target::V0);
    // The int merely lends a distinct address for the hook to compare; there is no widget behind
    // it.
    Dependent->DependsOn = reinterpret_cast<BaseWidget *>(&Widget);
    Keys::Child = Dependent->DependsOn;
    t.Got.clear();
    // V0 returns nothing, so the answer is false even though it ran; the recorded 1 is the proof.
    // Ctrl is still held from above, which does not stop a callback whose HotKey is 0.
    EXPECT_FALSE(Dependent->call());
    EXPECT_EQ(t.Got.size(), 1u);
    EXPECT_EQ(Dependent->RemoveAfterCall, 0);
    Keys::Child = nullptr;
    t.Got.clear();
    EXPECT_FALSE(Dependent->call());
    EXPECT_TRUE(t.Got.empty());
    // The callback is not deleted by its own call. It is marked for removal, and the test still
    // owns it and deletes it below.
    EXPECT_EQ(Dependent->RemoveAfterCall, 1);

    // Both live in blocks of the callback pool, sized from the type.
    EXPECT_GE(size_t(wpc_Pool.GetQuantSize()), sizeof(wpcallback<Target>));
    // Counted while both callbacks are alive, so deleting them must raise the number by exactly
    // two.
    const int Free = wpc_Pool.GetFreeCount();
    delete Dependent;
    delete Return;
    EXPECT_EQ(wpc_Pool.GetFreeCount(), Free + 2);

    WidgetCallbackHooks::LastKey = SavedKey;
    WidgetCallbackHooks::Ctrl = SavedCtrl;
    WidgetCallbackHooks::Alt = SavedAlt;
    WidgetCallbackHooks::Shift = SavedShift;
    WidgetCallbackHooks::IsSubWidgetOfCurrent = SavedSub;
}
