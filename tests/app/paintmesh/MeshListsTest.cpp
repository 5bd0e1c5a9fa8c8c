// The records the faces point into: panel changes of materials and objects (visibility, locking,
// the Alt-click solo view), the mesh-wide list operations, and the records' stored forms.
#include "app/core/BinStream.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/xmlQuote.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the material and object records the way the panel does: change a member, call
// OnChangeMember with its name, then read the Visible and Editable flags of the faces. The
// handlers get no mesh argument and reach the fixture's mesh through CPMS, while service hooks
// supply the Alt key and count cell rebuilds in place of doing them. The later tests need no
// fixture: they build single records, send them through the text and binary forms, and compare
// members, order and exact bytes. Global state, such as the solo lists and the MTLTYPE enumerator,
// outlives a test and is reset where it matters.
bool Alt = false;
// Raised by the RebuildCellMeshes hook, so a test can tell a change that needs new cell meshes
// from one that only touches face flags.
int Rebuilds = 0;

// Gives each test a fresh row of three quads with three materials and two objects. Face k uses
// material k, so a string of three material states doubles as the expected state of the three
// faces.
class Lists : public ::testing::Test {
protected:
    void SetUp() override {
        Alt = false;
        Rebuilds = 0;
        cPaintMesh_Services::AltHeld = [] { return Alt; };
        // Stands in for the real rebuild. Its true is also what RefineObjectsVisibility is
        // expected to return.
        cPaintMesh_Services::RebuildCellMeshes = [](PolyMesh *) {
            Rebuilds++;
            return true;
        };
        // Must be set before any handler runs, as the handlers look for their record and its faces
        // in the mesh CPMS points to.
        CPMS = &m;
        meshbuild::QuadGrid(m, 3, 1);
        for (const char *Name : {"A", "B", "C"}) {
            OneMaterial *Mtl = new OneMaterial;
            Mtl->Name.Assign(Name);
            m.Materials.Add(Mtl);
        }
        for (const char *Name : {"O0", "O1"}) {
            OneSubObject *Obj = new OneSubObject;
            Obj->Name.Assign(Name);
            m.Objects.Add(Obj);
        }
        // Face k has material k; faces 0 and 1 are in object 0, face 2 in object 1.
        for (int f = 0; f < 3; f++) {
            // The indices are places in m.Materials and m.Objects, so they rely on the order in
            // which the records were added above.
            m.Faces[f].MtlIndex = uint16_t(f);
            m.Faces[f].ObjIndex = uint16_t(f < 2 ? 0 : 1);
            m.Faces[f].Visible = 1;
            m.Faces[f].Editable = 1;
        }
    }
    void TearDown() override {
        // m dies with the fixture, so CPMS may not go on pointing at it.
        CPMS = &PMS;
        // The solo lists are static and hold pointers to records of m. Entries left here would
        // dangle, and the first Alt-click of the next test would count as a second one and restore
        // instead of isolating.
        OneMaterial::TempList.Clear();
        OneSubObject::TempList.Clear();
        cPaintMesh_Services::ResetAll();
    }
    OneMaterial &Mtl(int i) { return *m.Materials[i]; }
    // One character per material, in list order: its name when visible, "-" when hidden. "A--"
    // means that only the first is shown.
    std::string VisibleMaterials() {
        std::string s;
        for (int i = 0; i < m.Materials.Count(); i++) {
            s += Mtl(i).Visible ? Mtl(i).Name.cpchar() : "-";
        }
        return s;
    }
    // Alt is held only around the handler, so later changes in the same test are ordinary ones.
    void AltClick(int i) {
        Alt = true;
        Mtl(i).OnChangeMember(nullptr, nullptr, nullptr, "Visible");
        Alt = false;
    }

    PolyMesh m;
};

// The rows share the static TempList and must run in this order: 0 and 2 start a solo view, 1 and
// 3 end it. The null marker keeps the list non-empty even when nothing was visible before, as in
// row 2; without it the click in row 3 would start another solo view instead of restoring the
// empty one.
TEST_F(Lists, SoloToggleOfMaterials) {
    struct Row {
        const char *Start; // visible materials before the click, "-" for hidden
        int Clicked;
        const char *After;
        int ListCount; // TempList entries after the click (marker included)
        const char *Why;
    };
    const Row Rows[] = {
        {"ABC", 0, "A--", 4, "solo: the marker and A, B, C"},
        {"A--", 1, "ABC", 0, "any second Alt-click restores the three and empties the list"},
        {"---", 2, "--C", 1, "nothing was visible: only the marker is kept, the clicked one shows"},
        {"--C", 0, "---", 0, "the next Alt-click restores what was visible: nothing"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        for (int i = 0; i < 3; i++) {
            // Set directly, with no handler call, so the face flags are stale until the click
            // brings them in line.
            Mtl(i).Visible = r.Start[i] != '-';
        }
        AltClick(r.Clicked);
        EXPECT_EQ(VisibleMaterials(), r.After);
        EXPECT_EQ(OneMaterial::TempList.Count(), r.ListCount);
        if (r.ListCount > 0) {
            EXPECT_EQ(OneMaterial::TempList[0], nullptr) << "the marker comes first";
        }
        for (int f = 0; f < 3; f++) {
            // Indexing the string by face works because face f has material f and both objects are
            // visible.
            EXPECT_EQ(m.Faces[f].Visible, r.After[f] != '-' ? 1 : 0) << "face " << f;
        }
    }
    EXPECT_EQ(Rebuilds, 4) << "every visibility change rebuilds the cells";
}

// The same toggle on objects: the list holds the marker and both objects, 3 entries. Alt stays
// down for both clicks, and the second one, on the other object, still restores both.
TEST_F(Lists, SoloToggleOfObjects) {
    Alt = true;
    m.Objects[1]->OnChangeMember(nullptr, nullptr, nullptr, "Visible");
    EXPECT_FALSE(m.Objects[0]->Visible);
    EXPECT_TRUE(m.Objects[1]->Visible);
    EXPECT_EQ(OneSubObject::TempList.Count(), 3);
    EXPECT_EQ(m.Faces[0].Visible, 0);
    EXPECT_EQ(m.Faces[2].Visible, 1);
    m.Objects[0]->OnChangeMember(nullptr, nullptr, nullptr, "Visible");
    EXPECT_TRUE(m.Objects[0]->Visible && m.Objects[1]->Visible);
    EXPECT_TRUE(OneSubObject::TempList.IsEmpty());
}

TEST_F(Lists, LockingChangesOnlyThatMaterialsFacesAndRebuildsNothing) {
    Mtl(1).Locked = true;
    m.Faces[0].Editable = 0; // stale on purpose: another material's face is left alone
    Mtl(1).OnChangeMember(nullptr, nullptr, nullptr, "Locked");
    // Had the handler refreshed all the faces, this stale flag would have turned back to 1, as
    // neither material 0 nor object 0 is locked.
    EXPECT_EQ(m.Faces[0].Editable, 0);
    EXPECT_EQ(m.Faces[1].Editable, 0);
    EXPECT_EQ(m.Faces[2].Editable, 1);
    EXPECT_EQ(Rebuilds, 0);
    // A locked object keeps its faces locked when the material is unlocked.
    m.Objects[0]->Locked = true;
    Mtl(1).Locked = false;
    Mtl(1).OnChangeMember(nullptr, nullptr, nullptr, "Locked");
    // Face 1 lies in object 0, which is still locked. A face is editable only when neither its
    // material nor its object is locked.
    EXPECT_EQ(m.Faces[1].Editable, 0);
    m.Objects[0]->Locked = false;
    m.Objects[0]->OnChangeMember(nullptr, nullptr, nullptr, "Locked");
    // The object's handler works out all faces of object 0 afresh, so the stale flag of face 0 is
    // mended here as well.
    EXPECT_EQ(m.Faces[0].Editable, 1);
    EXPECT_EQ(m.Faces[1].Editable, 1);
    EXPECT_EQ(Rebuilds, 0);
}

// The flag of face 2 goes 0, 1, 0. Hiding its object clears it, the handler of material 2 sets it
// from the material alone, and RefineObjectsVisibility joins both conditions and clears it again.
// Each of the three steps rebuilds the cells once.
TEST_F(Lists, MaterialVisibilityIgnoresObjectsUntilRefined) {
    m.Objects[1]->Visible = false;
    m.Objects[1]->OnChangeMember(nullptr, nullptr, nullptr, "Visible");
    EXPECT_EQ(m.Faces[2].Visible, 0);
    Mtl(2).OnChangeMember(nullptr, nullptr, nullptr, "Visible");
    EXPECT_EQ(m.Faces[2].Visible, 1) << "the material's handler consults the material alone";
    // A static flag, lowered first so that the check below sees this call raise it.
    PolyMesh::GeoChanged = false;
    EXPECT_TRUE(m.RefineObjectsVisibility()) << "the answer of the cell rebuild";
    EXPECT_EQ(m.Faces[2].Visible, 0);
    EXPECT_EQ(m.Faces[0].Visible, 1);
    EXPECT_TRUE(PolyMesh::GeoChanged);
    EXPECT_EQ(Rebuilds, 3);
}

TEST_F(Lists, ARecordOfAnotherMeshChangesNothing) {
    // Never added to m.Materials, so it has no index there and no face can refer to it. The
    // handler still answers true; an unknown record is not an error.
    OneMaterial Stray;
    Stray.Visible = false;
    EXPECT_TRUE(Stray.OnChangeMember(nullptr, nullptr, nullptr, "Visible"));
    EXPECT_EQ(m.Faces[0].Visible, 1);
    EXPECT_EQ(Rebuilds, 0);
}

TEST_F(Lists, DeleteCommandsGoToThePanel) {
    // Static, because the hooks capture nothing. It keeps its content between runs of the test in
    // one process, hence the clear below.
    static std::vector<std::string> Deleted;
    Deleted.clear();
    cPaintMesh_Services::DeleteMaterialElm = [](OneMaterial *e) { Deleted.push_back(e->Name.cpchar()); };
    cPaintMesh_Services::DeleteObjectElm = [](OneSubObject *e) { Deleted.push_back(e->Name.cpchar()); };
    // The class storage is searched by member name further down, so the members have to be
    // registered first.
    Mtl(1).RegisterMembers();
    m.Objects[1]->RegisterMembers();
    // Pressed as the panel presses them: through the registered command members.
    for (BaseClass *Record : {static_cast<BaseClass *>(&Mtl(1)), static_cast<BaseClass *>(m.Objects[1])}) {
        OneClassStorage *s = Record->GetClassStorage();
        const int k = s->FindMember(Record == &Mtl(1) ? "&OneMaterial::DeleteElm" : "&OneSubObject::DeleteElm");
        ASSERT_GE(k, 0);
        ASSERT_TRUE(s->Members[k]->Member->CheckIfFunction());
        // The command is called through its registered member with the record as the object. The
        // hook only notes the name, so both records stay in the mesh.
        s->Members[k]->Member->call(Record, nullptr);
    }
    EXPECT_EQ(Deleted, (std::vector<std::string>{"B", "O1"}));
}

// Each text is "#" followed by the material's name, and its value is the material's index. An
// unnamed material still gets an entry, "#", because leaving it out would shift the values of
// those after it.
TEST_F(Lists, MaterialEnumeration) {
    Mtl(1).Name.Assign("");
    CreateMTLEnum(&m);
    Enumerator *e = ENUM.Get("MTLTYPE");
    ASSERT_EQ(e->GetAmount(), 3);
    const char *Texts[] = {"#A", "#", "#C"};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(e->GetStr(i), Texts[i]);
        EXPECT_EQ(e->GetValueAt(i), unsigned(i));
    }
    PolyMesh Empty;
    CreateMTLEnum(&Empty);
    // The same enumerator is emptied and refilled rather than replaced, so the pointer taken
    // earlier still serves.
    EXPECT_EQ(e->GetAmount(), 0);
}

TEST_F(Lists, DefaultExportMaterial) {
    struct Row {
        const char *Textures[3];
        int ExportMtl;
        const char *Why;
    };
    const Row Rows[] = {
        {{"", "", ""}, 0, "no textured material"},
        {{"", "b.png", "c.png"}, 1, "the first textured one"},
        {{"", "", "c.png"}, 2, "the last one"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        for (int i = 0; i < 3; i++) {
            Mtl(i).TexName.Assign(r.Textures[i]);
        }
        // Start values that no row expects, so a result of 0 must have been written and not merely
        // left over.
        m.ExportMtl = 7;
        m.ExportUVSet = 3;
        m.SetDefaultCurrMtl();
        EXPECT_EQ(m.ExportMtl, r.ExportMtl);
        EXPECT_EQ(m.ExportUVSet, -2);
    }
}

// A target counts as a reference only when it is external and both sizes are 0; one non-zero side
// is enough to rule it out.
TEST(RenderTargetRecord, IsRef) {
    struct Row {
        int X, Y;
        bool External;
        bool Ref;
        const char *Why;
    };
    const Row Rows[] = {
        {0, 0, true, true, "no size, external"},
        {0, 0, false, false, "not external"},
        {1, 0, true, false, "has a width"},
        {0, 1, true, false, "has a height"},
    };
    for (const Row &r : Rows) {
        MRenderTarget t;
        t.rtSizeX = r.X;
        t.rtSizeY = r.Y;
        t.UseExternalTexture = r.External;
        EXPECT_EQ(t.IsRef(), r.Ref) << r.Why;
    }
}

TEST(UVSetRecord, AddMaterialAndDeleteEntries) {
    RTUVSet Set;
    Set.AddMaterial();
    Set.AddMaterial();
    ASSERT_EQ(Set.MtlsList.Count(), 2);
    EXPECT_EQ(Set.MtlsList[0]->MtlIndex, 0);
    // The parent is the address of the owning list. DeleteUVMtl has no other way to find where the
    // entry sits.
    EXPECT_EQ(Set.MtlsList[1]->GetParent(), &Set.MtlsList);
    // Marks the first entry, so the check after the deletion can tell which of the two was left.
    Set.MtlsList[0]->MtlIndex = 4;
    OneMtlInUVSet *Second = Set.MtlsList[1];
    EXPECT_TRUE(Second->DeleteUVMtl());
    ASSERT_EQ(Set.MtlsList.Count(), 1);
    EXPECT_EQ(Set.MtlsList[0]->MtlIndex, 4);

    OneMtlInUVSet Loose;
    EXPECT_FALSE(Loose.DeleteUVMtl()) << "no owning list";
    OneMtlInUVSet Other;
    // Naming a list as parent does not put the entry in it. The deletion has to look for the entry
    // itself, and on finding none it leaves the list alone.
    Other.SetParent(&Set.MtlsList);
    EXPECT_FALSE(Other.DeleteUVMtl()) << "not in the list that it names";
    EXPECT_EQ(Set.MtlsList.Count(), 1);
}

// ---- vertex maps

VMapElm Elm(unsigned int Map, unsigned int Aux, float v) { return VMapElm{Map, Aux, {v, v * 2, v * 3, v * 4}}; }

// Vertex 0 carries channel 1 only, so asking for channel 5 finds nothing. The result still has one
// element for each of the quad's 4 positions, and its MapIndex is 0 rather than the 5 asked for.
TEST(VertexMaps, AChannelNoVertexHasIsZeroOfTheVertexCount) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 1, 1);
    m.VMap.add(0, Elm(1, 9, 1.0f));
    DynArray<VMapElm, 15> Out;
    m.CreateVMap(Out, 5);
    ASSERT_EQ(Out.Count(), 4);
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(Out[v].MapIndex, 0u);
        EXPECT_EQ(Out[v].Value[3], 0.0f);
    }
}

TEST(VertexMaps, ThroughTwoSubdivisionRecordsAndBadRecordsSkipped) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 1, 1); // positions and corners 0..3
    // Takes position 4 after the quad's 0 to 3. It gets no map value of its own, so what it ends
    // up with can only come from the weight records.
    const unsigned int Child = unsigned(m.AddVertexPos(comms::cVec3(0.5f, 0.5f, 0.0f)));
    const unsigned int ChildCorner = meshbuild::Corner(m, Child, 0.5f, 0.5f);
    m.VMap.add(0, Elm(2, 7, 1.0f));
    m.VMap.add(1, Elm(2, 7, 3.0f));
    m.VMap.add(2, Elm(3, 1, 100.0f)); // another channel
    m.VMap.add(99, Elm(2, 7, 50.0f)); // a key past the positions
    // A record names the new corner, a source corner and a weight. These are corners and not
    // positions, so CreateVMap has to go through each corner's PosIndex to reach the vertex
    // values.
    m.SubdWeightList.Add(VertexWeight{ChildCorner, 0, 0.25f});
    m.SubdWeightList.Add(VertexWeight{ChildCorner, 1, 0.75f});
    m.SubdWeightList.Add(VertexWeight{ChildCorner, 1000, 5.0f}); // a corner out of range
    m.SubdWeightList.Add(VertexWeight{2000, 1, 5.0f});
    DynArray<VMapElm, 15> Out;
    m.CreateVMap(Out, 2);
    ASSERT_EQ(Out.Count(), 5);
    EXPECT_EQ(Out[0].Value[0], 1.0f);
    EXPECT_EQ(Out[2].Value[0], 0.0f) << "the other channel is not copied";
    EXPECT_EQ(Out[int(Child)].MapIndex, 2u);
    EXPECT_EQ(Out[int(Child)].Aux, 7u);
    // (0.25 * 1 + 0.75 * 3) / (0.25 + 0.75)
    EXPECT_FLOAT_EQ(Out[int(Child)].Value[0], 2.5f);
    // The last component is four times the first: 0.25 * 4 + 0.75 * 12 = 10, so all components are
    // blended with the same weights.
    EXPECT_FLOAT_EQ(Out[int(Child)].Value[3], 10.0f);
}

// ---- stored forms

std::string Text(BaseClass &Record) {
    xmlQuote Root;
    Record.Save(Root, &Record);
    DString s;
    Root.GetXMLSource(&s, 0);
    // The characters are copied into the returned std::string before s is destroyed.
    return s.cpchar();
}

// Passes the record through the element tree directly and not through printed text. A failed
// ASSERT leaves only this helper, so the caller's checks still run.
template <class T> void TextRoundTrip(T &From, T &To) {
    xmlQuote Root;
    From.Save(Root, &From);
    ErrorPager Errors;
    ASSERT_TRUE(To.Load(Root, &To, &Errors));
}

template <class T> void BinRoundTrip(T &From, T &To) {
    MemoryBinStream Stream;
    From.SaveBin(&From, nullptr, &Stream, nullptr, nullptr);
    // Writing leaves the stream at its end, so it is rewound before the load. No bytes left
    // afterwards means that LoadBin read exactly what SaveBin wrote.
    Stream.SetReadPos(0);
    ASSERT_TRUE(To.LoadBin(&To, nullptr, &Stream, nullptr));
    EXPECT_EQ(Stream.BytesLeft(), 0);
}

TEST(StoredRecords, MaterialInRegistrationOrderWithoutNoSaveMembers) {
    OneMaterial a;
    a.Name.Assign("Skin");
    a.TexName.Assign("skin.png");
    a.Visible = false;
    a.Locked = true;
    a.UseLimitAngle = true;
    a.LimitAngle = 45.0f;
    a.RTIndex = 2;
    a.ExtraTexName1.Assign("never saved");
    const std::string s = Text(a);
    // The order of the elements is the order of registration. A command member has no value but is
    // still written, with its name as an attribute, because "&" and "::" do not fit an element
    // name; the "&" is escaped as "&amp;".
    EXPECT_EQ(s, "<OneMaterial>\n <Name>Skin</Name>\n <Visible>false</Visible>\n <Locked>true</Locked>\n"
                 " <Member name=\"&amp;OneMaterial::DeleteElm\"></Member>\n <TexName>skin.png</TexName>\n"
                 " <UseLimitAngle>true</UseLimitAngle>\n <LimitAngle>45.000000</LimitAngle>\n"
                 " <RTIndex>2</RTIndex>\n</OneMaterial>\n")
        << "the invisible name is saved once; the panel's unlabelled copy and the layout code are not";
    // Form 0 goes through the text form and form 1 through the binary one; both must give the same
    // members and leave out the same ones.
    for (int Form = 0; Form < 2; Form++) {
        OneMaterial b;
        Form == 0 ? TextRoundTrip(a, b) : BinRoundTrip(a, b);
        EXPECT_STREQ(b.Name.cpchar(), "Skin");
        EXPECT_STREQ(b.TexName.cpchar(), "skin.png");
        EXPECT_FALSE(b.Visible);
        EXPECT_TRUE(b.Locked);
        EXPECT_TRUE(b.UseLimitAngle);
        EXPECT_EQ(b.LimitAngle, 45.0f);
        EXPECT_EQ(b.RTIndex, 2);
        EXPECT_TRUE(b.ExtraTexName1.IsEmpty());
    }
}

// Saved records follow the order of registration, so moving a member changes the stored form. The
// tables pin that order together with the unsaved layout entries.
TEST(StoredRecords, RegistrationOrders) {
    struct Row {
        BaseClass *Record;
        std::vector<std::string> Names;
    };
    OneMaterial Mtl;
    OneSubObject Obj;
    RTUVSet Set;
    OneMtlInUVSet Entry;
    MRenderTarget Target;
    VMapType Map;
    const Row Rows[] = {
        {&Mtl,
         {"Name", "4", "Visible", "Locked", "&OneMaterial::DeleteElm", "", "TexName", "UseLimitAngle", "LimitAngle",
          "RTIndex"}},
        {&Obj, {"Name", "4", "Visible", "Locked", "&OneSubObject::DeleteElm", ""}},
        {&Set, {"Name", "uvTexSizeX", "uvTexSizeY", "MatList", "162", "MtlsList", "&RTUVSet::AddMaterial", "D"}},
        {&Entry, {"2433", "*MtlIndex", "$MtlIndex", "&OneMtlInUVSet::DeleteUVMtl"}},
        {&Target,
         {"Name", "rtSizeX", "rtSizeY", "SubPatchLevel", "DrawMicrovertices", "SkipNormalmap", "UseExternalTexture",
          "ExtTextureName"}},
        {&Map, {"Name", "Type"}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Record->GetClassName());
        r.Record->RegisterMembers();
        OneClassStorage *s = r.Record->GetClassStorage();
        // Fatal on purpose, since the loop below indexes r.Names by member number.
        ASSERT_EQ(s->Members.Count(), int(r.Names.size()));
        for (int k = 0; k < s->Members.Count(); k++) {
            OneClassMemberStorage *m = s->Members[k];
            EXPECT_EQ(m->Name, r.Names[size_t(k)]);
            // The layout entries are known by their class, Delimiter, and not by name. They must
            // be both static and unsaved, or they would turn up in the stored form.
            const bool Code = std::string(m->Member->GetClassName()) == "Delimiter";
            if (Code) {
                EXPECT_TRUE(m->NotSaved && m->Static) << m->Name;
            }
        }
    }
    OneClassStorage *s = Mtl.GetClassStorage();
    // Name is registered twice for materials: entry 0 is saved but not shown, entry 5 is shown but
    // not saved. So the value is stored once.
    EXPECT_TRUE(s->Members[0]->Invisible);
    EXPECT_FALSE(s->Members[0]->NotSaved);
    EXPECT_TRUE(s->Members[5]->NotSaved);
    EXPECT_FALSE(s->Members[5]->Invisible);
    // The entry's material index is picked from the enumerator that CreateMTLEnum fills, which
    // ties the choice in the panel to the current materials.
    EXPECT_EQ(Entry.GetClassStorage()->Members[2]->Extra, ENUM.Get("MTLTYPE"));
}

TEST(StoredRecords, UVSetTargetAndMapRoundTrip) {
    for (int Form = 0; Form < 2; Form++) {
        SCOPED_TRACE(Form == 0 ? "text" : "binary");
        Enumerator *e = ENUM.Get("MTLTYPE");
        // The enumerator is global and may still hold entries of an earlier test. It is refilled
        // with names for 0 and 1, the two indices used below.
        e->Clear();
        e->Add("#A", 0);
        e->Add("#B", 1);
        RTUVSet a;
        a.Name.Assign("Main");
        a.uvTexSizeX = 1024;
        a.uvTexSizeY = 512;
        a.ExtraName.Assign("never saved");
        a.AddMaterial();
        a.AddMaterial();
        a.MtlsList[1]->MtlIndex = 1;
        RTUVSet b;
        Form == 0 ? TextRoundTrip(a, b) : BinRoundTrip(a, b);
        EXPECT_STREQ(b.Name.cpchar(), "Main");
        EXPECT_EQ(b.uvTexSizeX, 1024);
        EXPECT_EQ(b.uvTexSizeY, 512);
        EXPECT_TRUE(b.ExtraName.IsEmpty());
        ASSERT_EQ(b.MtlsList.Count(), 2);
        EXPECT_EQ(b.MtlsList[0]->MtlIndex, 0);
        EXPECT_EQ(b.MtlsList[1]->MtlIndex, 1);
        // The loaded entry must point to the list of b and not to that of a, or DeleteUVMtl would
        // search the wrong list.
        EXPECT_EQ(b.MtlsList[1]->GetParent(), &b.MtlsList);

        MRenderTarget t;
        t.Name.Assign("rt");
        t.rtSizeX = 256;
        t.rtSizeY = 128;
        t.SubPatchLevel = 2;
        t.DrawMicrovertices = t.SkipNormalmap = t.UseExternalTexture = true;
        t.ExtTextureName.Assign("ext.png");
        t.ColorTexture = 5;
        MRenderTarget u;
        Form == 0 ? TextRoundTrip(t, u) : BinRoundTrip(t, u);
        EXPECT_STREQ(u.Name.cpchar(), "rt");
        EXPECT_EQ(u.rtSizeX, 256);
        EXPECT_EQ(u.rtSizeY, 128);
        EXPECT_EQ(u.SubPatchLevel, 2);
        EXPECT_TRUE(u.DrawMicrovertices && u.SkipNormalmap && u.UseExternalTexture);
        EXPECT_STREQ(u.ExtTextureName.cpchar(), "ext.png");
        // The member is not registered, so u keeps its initial -1 although t had 5.
        EXPECT_EQ(u.ColorTexture, -1) << "texture ids are not stored";

        VMapType v;
        v.Name.Assign("Weight");
        v.Type = 0x57474854;
        VMapType w;
        Form == 0 ? TextRoundTrip(v, w) : BinRoundTrip(v, w);
        EXPECT_STREQ(w.Name.cpchar(), "Weight");
        EXPECT_EQ(w.Type, 0x57474854);

        OneSubObject o;
        o.Name.Assign("Body");
        o.Locked = true;
        OneSubObject p;
        Form == 0 ? TextRoundTrip(o, p) : BinRoundTrip(o, p);
        EXPECT_STREQ(p.Name.cpchar(), "Body");
        EXPECT_TRUE(p.Locked);
        // Visible was not touched in o, so this checks that the initial true survives the trip as
        // well.
        EXPECT_TRUE(p.Visible);
    }
}

TEST(StoredRecords, MeshListsRoundTripAsLists) {
    ClassArray<OneMaterial> a;
    for (const char *Name : {"x", "y"}) {
        OneMaterial *Mtl = new OneMaterial;
        Mtl->Name.Assign(Name);
        a.Add(Mtl);
    }
    // Registers the element class from a sample before the load, which has to create OneMaterial
    // objects in the empty list b.
    reg_class(a[0], nullptr);
    ClassArray<OneMaterial> b;
    TextRoundTrip(a, b);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_STREQ(b[1]->Name.cpchar(), "y");
}

// ---- the kept import UVs

std::vector<unsigned char> Stored(OneUVSet &s) {
    // The stored bytes also serve as a full comparison of two sets, covering counts, pairs and
    // triples at once.
    MemoryBinStream Out;
    s.Store(&Out);
    return std::vector<unsigned char>(Out.GetData(), Out.GetData() + Out.Size());
}

// The layout is a 4-byte pair count, 8 bytes per pair, a 4-byte triple count and 12 bytes per
// triple, low byte first. An empty set is thus 8 zero bytes, and one pair with one triple takes 4
// + 8 + 4 + 12 = 28.
TEST(ImportedUVs, GoldenBytesAndRoundTrips) {
    OneUVSet Empty;
    EXPECT_EQ(Stored(Empty), std::vector<unsigned char>(8, 0));

    OneUVSet One;
    One.UV.Add(comms::cVec2(1.0f, 0.5f));
    One.Indices.Add(OneUVSet::Triple{1, 2, -1});
    const std::vector<unsigned char> Golden = {
        1, 0, 0, 0,                                     // one pair
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, // 1.0f, 0.5f
        1, 0, 0, 0,                                     // one triple
        1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Stored(One), Golden);

    for (OneUVSet *Source : {&Empty, &One}) {
        const std::vector<unsigned char> Bytes = Stored(*Source);
        MemoryBinStream In;
        In.Write(Bytes.data(), unsigned(Bytes.size()));
        In.SetReadPos(0);
        OneUVSet Back;
        // A leftover pair, which shows that Restore replaces the content: had it appended, the
        // bytes stored again would begin with a count one too high.
        Back.UV.Add(comms::cVec2(9.0f, 9.0f));
        ASSERT_TRUE(Back.Restore(&In));
        EXPECT_EQ(Stored(Back), Bytes);
        EXPECT_EQ(In.BytesLeft(), 0);
    }
}

TEST(ImportedUVs, BadStreamsLeaveTheSetAsItWas) {
    struct Row {
        std::vector<unsigned char> Bytes;
        const char *Why;
    };
    // The counts must be checked against the bytes left before anything is allocated. In the last
    // row 0x40000000 triples of 12 bytes make 0x300000000, whose low 32 bits are 0, so a size
    // worked out in 32 bits would seem to fit. The rows with a good pair count and a bad triple
    // part show that the pairs may not be replaced until the triples are read.
    const Row Rows[] = {
        {{}, "empty"},
        {{1, 0}, "cut inside the first count"},
        {{0xFF, 0xFF, 0xFF, 0x0F}, "a count far past the bytes left"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "a count beyond any array"},
        {{1, 0, 0, 0, 0, 0, 0x80, 0x3F}, "a pair cut short"},
        {{0, 0, 0, 0}, "no triple count"},
        {{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}, "two triples announced, one word there"},
        {{0, 0, 0, 0, 0, 0, 0, 0x40}, "a triple count of a gigabyte"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        OneUVSet s;
        s.UV.Add(comms::cVec2(0.25f, 0.75f));
        s.Indices.Add(OneUVSet::Triple{3, 4, 5});
        const std::vector<unsigned char> Before = Stored(s);
        MemoryBinStream In;
        // An empty vector may return a null data pointer, so nothing is written for the first row.
        if (!r.Bytes.empty()) {
            In.Write(r.Bytes.data(), unsigned(r.Bytes.size()));
        }
        In.SetReadPos(0);
        EXPECT_FALSE(s.Restore(&In));
        // A failed Restore has to leave both arrays as they were, not just return false.
        EXPECT_EQ(Stored(s), Before);
    }
}

} // namespace
