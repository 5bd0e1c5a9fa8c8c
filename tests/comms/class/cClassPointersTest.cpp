/*
 * Tests the registry that ties references by class and name to objects that may not exist yet.
 * AddRef hands out a record ID, AddClass registers an object, and TryToLinkClass joins the object
 * to a record already waiting for its name. DelRef and DeleteClass undo the two sides, and a
 * record becomes free once neither needs it. The registry is shared by the whole process while the
 * objects live on the stack, so registered objects are taken out before they go away.
 */
#include "comms/class/cClass.h"
#include "comms/class/cClassPointers.h"

#include <gtest/gtest.h>

#include <string>

using comms::cClass;
using comms::CPGARB;
using comms::cClassPointersGarbage;

namespace {

constexpr unsigned int NoID = cClassPointersGarbage::NoID;

// A named object of a chosen class name.
class Thing : public cClass {
public:
    Thing(const char *Class, const char *Name, cClass *Parent = nullptr) : m_Class(Class), m_Text(Name) {
        // Points into this object's own m_Text, so a Thing must not be copied or moved: the copy's
        // name would still point into the original.
        m_Name = m_Text.data();
        m_Parent = Parent;
    }
    const char *GetClassName() override { return m_Class; }
    // A null result means that the object has no name at all, which the registry treats
    // differently from an empty name.
    char **GetObjectNamePointer() override { return m_Unnamed ? nullptr : &m_Name; }
    bool CheckIfObjectIsGlobal() override { return m_Global; }
    unsigned int GetObjectGlobalID() override { return m_ID; }
    void SetObjectGlobalID(unsigned int ID) override { m_ID = ID; }

    const char *m_Class;
    std::string m_Text;
    char *m_Name;
    unsigned int m_ID = NoID;
    bool m_Global = false;
    bool m_Unnamed = false;
};

// The bucket is the sum of each byte times its position, counted from 1, cut to eight bits.
// "Thing" gives 84 + 208 + 315 + 440 + 515 = 1562, and 1562 & 255 is 26.
TEST(cClassPointersTest, Buckets) {
    struct Case {
        const char *Name;
        int Bucket;
    } Cases[] = {
        {"Thing", 26}, {"HighThing", 241}, {"", 0}, {nullptr, 0}, {"A", 65}, {"AB", (65 + 66 * 2) & 255},
        {"\xC3\xA9", (0xC3 + 0xA9 * 2) & 255}, // bytes count unsigned
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(cClassPointersGarbage::GetBranch(c.Name), c.Bucket) << (c.Name ? c.Name : "null");
    }
    EXPECT_EQ(CPGARB.GetCPointer("Thing"), CPGARB.GetCPointer("Thing"));
}

// The life of a reference written before its object exists, in a low and a high bucket.
TEST(cClassPointersTest, ReferenceLinkedWhenTheObjectArrives) {
    // HighThing falls into bucket 241, which sets the top bit of the ID. A signed shift or
    // comparison would go wrong there while Thing still passed.
    for (const char *Class : {"Thing", "HighThing"}) {
        SCOPED_TRACE(Class);
        const unsigned int Bucket = static_cast<unsigned int>(cClassPointersGarbage::GetBranch(Class));
        Thing Referrer(Class, "referrer");
        const unsigned int Ref = CPGARB.AddRef(Class, "door", &Referrer);
        ASSERT_NE(Ref, NoID);
        EXPECT_EQ(Ref >> 24, Bucket) << "bucket in the high byte, also above 127";
        EXPECT_EQ(CPGARB.AddRef(Class, "door", &Referrer), Ref) << "a second reference waits on the same record";
        // Read again after more records have been added, so the test relies on a record staying at
        // its address.
        comms::cOneClassPointer *r = CPGARB.GetRecord(Ref);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->RefCount, 2);
        EXPECT_EQ(r->Object, nullptr);

        Thing Door(Class, "door");
        const unsigned int Own = CPGARB.AddClass(&Door);
        EXPECT_NE(Own, Ref);
        EXPECT_EQ(Door.m_ID, Own);
        // The result is -1 even though the link succeeds, the same as when there is nothing to
        // link. The checks below therefore look at the record and the object's ID.
        EXPECT_EQ(CPGARB.TryToLinkClass(&Door), -1);
        EXPECT_EQ(r->Object, &Door) << "linked";
        EXPECT_EQ(Door.m_ID, Ref);
        EXPECT_EQ(r->Referrer, nullptr);
        // Returns just the index, the low 24 bits, without the bucket in the high byte.
        EXPECT_EQ(CPGARB.FindClass(&Door), static_cast<int>(Ref & 0xFFFFFF));
        EXPECT_EQ(CPGARB.GetRecord(Own)->Object, nullptr) << "its first record was released";

        EXPECT_EQ(CPGARB.AddRef(Class, "door", &Referrer), Ref) << "now found as an object";
        EXPECT_EQ(r->RefCount, 3);

        // The first record's ID is reused by the next new record of the bucket.
        const unsigned int Window = CPGARB.AddRef(Class, "window", &Referrer);
        EXPECT_EQ(Window, Own);
        // This record has no object and a single reference, so dropping that reference frees its
        // ID.
        CPGARB.DelRef(Window);
        EXPECT_EQ(CPGARB.AddRef(Class, "gate", &Referrer), Window) << "freed by its last reference, then reused";

        CPGARB.DeleteClass(&Door);
        EXPECT_EQ(r->Object, nullptr);
        EXPECT_EQ(r->RefCount, 3) << "references keep the record";
        // Matches the three AddRef calls that returned Ref: two before the door existed and one
        // after.
        for (int i = 0; i < 3; i++) {
            CPGARB.DelRef(Ref);
        }
        EXPECT_EQ(r->RefCount, 0);
        CPGARB.DelRef(Ref); // one too many: nothing
        EXPECT_EQ(r->RefCount, 0);
        CPGARB.DelRef(CPGARB.AddRef(Class, "gate", &Referrer));
    }
}

TEST(cClassPointersTest, UnknownIdsAreIgnored) {
    // The value for no ID, then indexes far beyond the records in use in two buckets. Each must be
    // turned away before it is used as an index.
    const unsigned int Bogus[] = {NoID, 0x12FFFFFFu, 0xFE000000u + 5000u};
    for (unsigned int ID : Bogus) {
        CPGARB.AddRef(ID);
        CPGARB.DelRef(ID);
        EXPECT_EQ(CPGARB.GetRecord(ID), nullptr);
    }
}

TEST(cClassPointersTest, ObjectsWithoutNames) {
    Thing t("Thing", "x");
    t.m_Unnamed = true;
    // A leftover value, so the NoID below shows that AddClass overwrote it.
    t.m_ID = 5;
    EXPECT_EQ(CPGARB.AddClass(&t), NoID);
    EXPECT_EQ(t.m_ID, NoID);
    EXPECT_EQ(CPGARB.FindClass(&t), -1);
    EXPECT_EQ(CPGARB.TryToLinkClass(&t), -1);
    // The object was never registered, and the call has to cope with that.
    CPGARB.DeleteClass(&t);

    Thing Empty("Thing", "");
    const unsigned int Own = CPGARB.AddClass(&Empty);
    EXPECT_EQ(CPGARB.TryToLinkClass(&Empty), -1);
    EXPECT_EQ(Empty.m_ID, Own) << "an empty name links nothing";
    CPGARB.DeleteClass(&Empty);
}

// Two lamps share class and name and differ only in their root. The referrer's own root decides
// which one it gets, whatever the order of registration.
TEST(cClassPointersTest, ReferencesPreferTheirOwnTree) {
    Thing RootA("Thing", "rootA"), RootB("Thing", "rootB");
    Thing InA("Thing", "inA", &RootA), InB("Thing", "inB", &RootB);
    Thing LampA("Thing", "lamp", &RootA), LampB("Thing", "lamp", &RootB);
    CPGARB.AddClass(&LampA);
    CPGARB.AddClass(&LampB);
    EXPECT_EQ(CPGARB.GetRecord(CPGARB.AddRef("Thing", "lamp", &InB))->Object, &LampB);
    EXPECT_EQ(CPGARB.GetRecord(CPGARB.AddRef("Thing", "lamp", &InA))->Object, &LampA);

    Thing Outsider("Thing", "outsider");
    EXPECT_EQ(CPGARB.GetRecord(CPGARB.AddRef("Thing", "lamp", &Outsider))->Object, &LampB)
        << "only other trees: the last of them";
    LampB.m_Global = false;
    // From here InB gets LampA although LampB is in its own tree: LampA was registered first, and
    // being global is as good as being in the tree.
    LampA.m_Global = true;
    EXPECT_EQ(CPGARB.GetRecord(CPGARB.AddRef("Thing", "lamp", &InB))->Object, &LampA)
        << "the first that is global or in the referrer's tree";
    EXPECT_EQ(CPGARB.GetRecord(CPGARB.AddRef("Thing", "lamp", &Outsider))->Object, &LampA) << "global first";
    EXPECT_NE(CPGARB.GetRecord(CPGARB.AddRef("Other", "lamp", &InA))->Object, &LampA) << "class names must match";

    CPGARB.DeleteClass(&LampA);
    CPGARB.DeleteClass(&LampB);
}

// An ID alone doesn't entitle an object to release a record. The record must also point at that
// very object, so the impostor with the same class, name and ID changes nothing.
TEST(cClassPointersTest, DeleteClassReleasesOnlyItsOwnRecord) {
    Thing a("Thing", "solo");
    const unsigned int ID = CPGARB.AddClass(&a);
    Thing Impostor("Thing", "solo");
    Impostor.m_ID = ID; // claims a's record
    CPGARB.DeleteClass(&Impostor);
    EXPECT_EQ(CPGARB.GetRecord(ID)->Object, &a);
    CPGARB.DeleteClass(&a);
    EXPECT_EQ(CPGARB.GetRecord(ID)->Object, nullptr);
}

} // namespace
