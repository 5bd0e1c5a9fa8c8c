// PolyMesh::ReadObj: a mesh file into the paint mesh for painting, and the import's services.
#include "app/scene/MeshImport.h"

#include "app/core/Utils.h"
#include "app/paintmesh/DivideFaces.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "app/scene/SceneFile.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <new>
#include <string>
#include <vector>

namespace {

// The answer -2 makes Ask take the defaults of DefaultAskAboutUV or its Ptex twin, so an import
// runs through without a user.
int NoDialog(ImportOptions &, PolyMesh *) { return -2; }
// Logs the text key itself and drops the caption key. The key goes through "%s", so a percent sign
// in it is not read as a format.
void LogMessage(const char *TextKey, const char *) { comms::CoreWarning("%s", TextKey); }
bool NoKeys() { return false; }
int RenderTexture(const char *Name) { return IRS->GetTextureID(Name, true); }
int RenderTextureHeight(int Texture) { return IRS->GetTextureHeight(Texture); }
void LoadPattern(const char *Name) { GL_Texture.LoadTexture(Name, false); }
void ResetPreviews() { PMS.PreviewTexture = -1; }
void NoMeshOp(PolyMesh *) {}
void NoUnwrap(PolyMesh *, bool, float) {}
void NoPtex(PolyMesh *, void *, int, bool) {}

// The entries of the face's corner list (a quad has 5); 0 for a face without corners.
int CornerEntries(PolyMesh &m, unsigned int f) { return m.FaceCorners.size(f); }

} // namespace

// One row per entry of MeshImport_Services: its name, the function it starts with, and a Hook or
// Seam word handed on to X. A default's signature has to match the pointer declared in the header.
#define PELM_MESHIMPORT_ENTRIES(X, T)                 \
    X(T, AskAboutUV, NoDialog, Hook)                  \
    X(T, AskAboutUV_PTEX, NoDialog, Hook)             \
    X(T, SkipImport, NoKeys, Hook)                    \
    X(T, ShowMessage, LogMessage, Hook)               \
    X(T, CtrlAltShiftHeld, NoKeys, Hook)              \
    X(T, GetTextureID, RenderTexture, Seam)           \
    X(T, GetTextureHeight, RenderTextureHeight, Seam) \
    X(T, LoadPatternTexture, LoadPattern, Seam)       \
    X(T, ResetTexturePreviews, ResetPreviews, Seam)   \
    X(T, CreateLSCM_clusters, NoMeshOp, Hook)         \
    X(T, PerformFullUnwrap, NoUnwrap, Hook)           \
    X(T, CalcLimitNormals, NoMeshOp, Hook)            \
    X(T, PerformLimitSubdivision, NoMeshOp, Hook)     \
    X(T, AssignPtexMapping, NoPtex, Hook)
PELM_HOOK_TABLE(MeshImport_Services, PELM_MESHIMPORT_ENTRIES)

AABoundBox MeshPositionBox(PolyMesh &m) {
    const auto Grow = [](AABoundBox &b, const comms::cVec3 &Lo, const comms::cVec3 &Hi) {
        b.Min = comms::cVec3(std::fmin(b.Min.x, Lo.x), std::fmin(b.Min.y, Lo.y), std::fmin(b.Min.z, Lo.z));
        b.Max = comms::cVec3(std::fmax(b.Max.x, Hi.x), std::fmax(b.Max.y, Hi.y), std::fmax(b.Max.z, Hi.z));
    };
    // The inverted box is the neutral start for Grow: the first point replaces both corners. It is
    // also what a mesh without positions returns.
    const AABoundBox Empty{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
    // Blocks' boxes on the workers, joined in block order: fmin and fmax answer one of their
    // arguments, chosen the same way however the arguments are grouped, so this is the box of
    // growing it point by point.
    constexpr int Block = 65536;
    const int n = m.Positions.Count();
    // The division rounds up, so 65537 positions give two boxes and 0 positions give none. Each
    // worker writes just the boxes of its own range, which is why no lock is needed.
    std::vector<AABoundBox> Boxes(size_t((n + Block - 1) / Block), Empty);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Boxes.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            AABoundBox &b = Boxes[k];
            for (int i = int(k) * Block; i < n && i < int(k + 1) * Block; i++) {
                Grow(b, m.Positions[i].Pos, m.Positions[i].Pos);
            }
        }
    });
    AABoundBox b = Empty;
    for (const AABoundBox &k : Boxes) {
        Grow(b, k.Min, k.Max);
    }
    return b;
}

float MeshScaleOf(const AABoundBox &b) {
    // A 3 x 4 x 0 box has diagonal 5 and gives the scale 204.8. A single point has diagonal 0 and
    // takes the fallback 1, which avoids the division by zero.
    const float d = (b.Max - b.Min).Length();
    return std::isfinite(d) && d > 0.0f ? 1024.0f / d : 1.0f;
}

void DivideAllFaces(PolyMesh &m, comms::cList<unsigned char> &Kinds, bool Progress, long long &Done, double Total) {
    // Restarted for each level, so that the smoothing that follows reads the kinds of this
    // division and not those of the level before.
    Kinds.Clear();
    Kinds.Add(0, m.Positions.Count());
    // The callback is a plain function with a context pointer, so its lambda cannot capture; this
    // struct carries the state instead. Done stays a reference because the caller's count runs on
    // across levels.
    struct Step {
        bool Progress;
        long long &Done;
        double Total;
    } s{Progress, Done, Total};
    DivideEveryFace(
        m, Kinds,
        [](void *c, int) {
            Step &s = *static_cast<Step *>(c);
            s.Done++;
            // Reports come at 4095, 8191 and so on, to keep the display cheap. With a Total of
            // 20000 the first one shows 20 percent.
            if (s.Progress && s.Done % 4096 == 4095) {
                cPaintMesh_Services::ShowProgress(int(100.0 * double(s.Done) / s.Total), "SUBDIV_PROGRESS");
            }
        },
        &s);
}

comms::cMeshConatainer *LoadMeshForImport(const char *Path, const char *What) {
    comms::cFirstComplaint Reason;
    // Some allocations fail without throwing and just raise this counter. Comparing it with the
    // value taken here catches those, while the catch below handles the ones that throw.
    const unsigned long long Refused = ExRefusedAllocations();
    comms::cMeshConatainer *c = nullptr;
    bool OutOfMemory = false;
    try {
        c = comms::cMeshIO::LoadMesh(Path);
    } catch (const std::bad_alloc &) {
        comms::CoreError("%s: out of memory reading \"%s\"", What, Path);
        OutOfMemory = true;
    }
    // Running out of memory has told the user already, in its own box.
    OutOfMemory = OutOfMemory || ExRefusedAllocations() != Refused;
    if (c != nullptr && !AnyPolygonSurvives(*c)) {
        // Importing it would replace the scene with nothing.
        comms::CoreError("%s: \"%s\" holds no faces", What, Path);
        // Ownership passes to the caller on success alone; a refused container has to be freed
        // here, since the caller sees null.
        delete c;
        c = nullptr;
    }
    // The box is for reading failures not yet shown: it is skipped after a memory failure and when
    // the complaint has already been told.
    if (c == nullptr && !OutOfMemory && !Reason.Told()) {
        // The user asked for this file: the reader's reason goes on screen, not only into the log.
        TellFileNotRead("MESH_NOT_READ", Path, Reason.Line());
    }
    // The container can be non-null even though an allocation was refused while reading.
    // ReadObjSteps therefore checks its own count as well as the pointer.
    return c;
}

comms::cStr MeshFileBaseName(const char *Path) {
    std::string s(Path != nullptr ? Path : "");
    // Both separators are accepted. The folder goes first, so a dot in a folder name is not taken
    // for an extension: "dir.v2/mesh" gives "mesh".
    const size_t Slash = s.find_last_of("/\\");
    if (Slash != std::string::npos) {
        s.erase(0, Slash + 1);
    }
    const size_t Dot = s.rfind('.');
    // Just the last extension is cut, so "b.tar.obj" gives "b.tar". A leading dot is kept, so
    // ".obj" stays whole instead of becoming an empty name.
    if (Dot != std::string::npos && Dot > 0) {
        s.resize(Dot);
    }
    return comms::cStr(s.c_str());
}

int DefaultAskAboutUV(ImportOptions &o, PolyMesh *) {
    if (o.Polygons == 0) {
        MeshImport_Services::ShowMessage("The_model_is_empty", "Warning");
        return -1;
    }
    // Resolution arrives holding the UV state and leaves holding millions of points, so the state
    // must be read before the next line overwrites it.
    const int Mapping = int(o.Resolution);
    o.Resolution = 4.0f;
    o.Preserve = false;
    o.AutoSmooth = false;
    // The state doubles as the mapping choice, and an unknown state falls back to 0. Missing UVs,
    // state 2, give 1 + 2 + 8 = 11, which ReadObjSteps reads back as mapping 2 with smoothing.
    return 1 + (Mapping >= 0 && Mapping <= 2 ? Mapping : 0) + 8;
}

int DefaultAskAboutUV_PTEX(ImportOptions &o, PolyMesh *m) {
    const int r = DefaultAskAboutUV(o, m);
    // Drops the mapping part and keeps the smooth bit, while -1 for an empty model passes through.
    // The changes made to the options stay in force.
    return r < 0 ? r : 8;
}

namespace {

// The dialog, or its defaults while none is installed.
int Ask(bool Ptex, ImportOptions &o, PolyMesh *m) {
    // The skip state is asked first so that no dialog opens. It and an absent dialog meet in the
    // same -2, which leads to the defaults below.
    const int r = MeshImport_Services::SkipImport()
                      ? -2
                      : Ptex ? MeshImport_Services::AskAboutUV_PTEX(o, m) : MeshImport_Services::AskAboutUV(o, m);
    if (r != -2) {
        return r;
    }
    return Ptex ? DefaultAskAboutUV_PTEX(o, m) : DefaultAskAboutUV(o, m);
}

void SavePositions(PolyMesh &m, DynArray<comms::cVec3, 15> &Out) {
    Out.Clear();
    for (int i = 0; i < m.Positions.Count(); i++) {
        Out.Add(m.Positions[i].Pos);
    }
}

// After the first level of a Ptex import of a mesh that was not all quads: the split faces
// become the base faces.
void MakeSplitFacesBase(PolyMesh &m) {
    // The base corner lists are rebuilt from the current faces, entry by entry, so face f has the
    // same index in both. Levels are set to 0 along with them, and OrigPositions is refilled to
    // match Positions one for one.
    m.CarcassCorners.reset();
    DynArray<unsigned int> c;
    for (int f = 0; f < m.Faces.Count(); f++) {
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *e = m.FaceCorners.next(h)) {
            m.CarcassCorners.add(unsigned(f), *e);
        }
        m.Faces[f].ResLevel = 0;
    }
    m.OrigPositions.Clear();
    for (int i = 0; i < m.Positions.Count(); i++) {
        m.OrigPositions.Add(m.Positions[i].Pos);
        m.Positions[i].SubdLevel = 0;
    }
    m.SubdWeightList.Free();
    m.PList.Free();
    m.InvPList.Free();
}

} // namespace

bool PolyMesh::ReadObj(const char *Path, bool Ignored, PolyMesh *Frame, bool Ptex) {
    if (Path == nullptr) {
        comms::CoreError("Mesh import: no file name");
        return false;
    }
    // A step that met no memory (in a worker or a container that went on without the block)
    // ends the import after it: the next steps would build on what it left half done.
    const unsigned long long Refused = ExRefusedAllocations();
    bool Ok = false;
    try {
        // The count taken above is passed down, so refusals are measured from the start of the
        // import and not from the start of a step.
        Ok = ReadObjSteps(Path, Ignored, Frame, Ptex, Refused);
    } catch (const std::bad_alloc &) {
        // The exception may have left any step half done, so the mesh is emptied. The argument is
        // true for a mesh other than the scene mesh PMS.
        Clear(this != &PMS);
    }
    // A failure without a refused allocation, such as a cancel, gets no memory message.
    if (!Ok && ExRefusedAllocations() != Refused) {
        comms::CoreError("Mesh import: out of memory importing \"%s\"", Path);
    }
    return Ok;
}

bool PolyMesh::ReadObjSteps(const char *Path, bool, PolyMesh *Frame, bool Ptex, unsigned long long Refused) {
    const bool Secondary = this != &PMS;
    // Compares counts, so a refusal anywhere since ReadObj began stays visible to every later
    // check. The checks follow the heavy steps because containers and workers may carry on without
    // their block.
    const auto Short = [Refused] { return ExRefusedAllocations() != Refused; };
    // Past step 2 a failure leaves the mesh empty, as every failure of the import does.
    const auto Stop = [this, Secondary] {
        Clear(Secondary);
        return false;
    };
    // 3. Read before clearing, so that a file that gives nothing leaves the scene as it was
    // (its stored path too).
    std::unique_ptr<comms::cMeshConatainer> c(LoadMeshForImport(Path, "Mesh import"));
    // Returning here, ahead of Clear, is what keeps the old scene when the file cannot be used.
    if (c == nullptr || Short()) {
        return false;
    }
    // 1.
    SceneFile_Services::AddFileToRecent(Path);
    SceneFile_Services::PostponeAutosave();
    // 2.
    Clear(Secondary);
    DefaultTexture = -1;
    // The return path belongs to the exchange alone (it sets it after this import): kept from
    // an import, "BringBackToApp" would write over the user's own source model.
    StoredPath = "";
    StoredPathUnconfirmed = false;
    LastMeshName = "";

    // 4.
    ExportOffset = comms::cVec3(0.0f, 0.0f, 0.0f);
    bool uvMissing = false;
    if (!InternalReadObj(c.get(), MeshFileBaseName(Path).ToCharPtr(), uvMissing) || Short()) {
        Clear(Secondary);
        return false;
    }
    if (KeepRefScale && Frame != nullptr) {
        CellSize = Frame->CellSize;
        ModelScale = Frame->ModelScale;
        ExportOffset = Frame->ExportOffset;
    }
    // 5.
    comms::cList<comms::PtexQuad> PtexRecords;
    // Copied because the container is released just below to free its memory, while
    // AssignPtexMapping needs the records much later.
    for (int i = 0; i < c->PtexQuads.Count(); i++) {
        PtexRecords.Add(c->PtexQuads[i]);
    }
    c.reset();

    // 6.
    if (SetupUVIds()) {
        MeshImport_Services::ShowMessage("WARN_SHARED_SURFACES", "");
    }
    // 7.
    int UVState = 0;
    // Missing UVs win over overlapping ones. The overlap test is skipped for Ptex, whose import
    // does not use a mapping choice.
    if (uvMissing) {
        UVState = 2;
    } else if (!Ptex && TestClustersForSelfIntersection(this, -1)) {
        UVState = 1;
    }
    // 8.
    int q = 0;
    for (int f = 0; f < Faces.Count(); f++) {
        const int n = CornerEntries(*this, unsigned(f));
        // Counts the faces that are not quads: an entry count of 5 is a quad, and faces without
        // corners are left out.
        q += n != 0 && n != 5;
    }
    // One face that is not a quad forces a division of the whole mesh, so the proposed count is
    // four times the faces: 100 faces with one triangle among them propose 400.
    const int BaseCount = q > 0 ? Faces.Count() * 4 : Faces.Count();

    // 9.
    ImportOptions o;
    // The UV state travels in through the resolution field, and the dialog or the defaults replace
    // it with the chosen resolution.
    o.Resolution = float(UVState);
    o.Polygons = BaseCount;
    const int Answer = Ask(Ptex, o, this);
    // 10.
    if (Answer == -1) {
        Clear(Secondary);
        return false;
    }
    // The 1 is taken off before masking because the mapping is stored plus one. An answer of 43 is
    // 1 + 2 + 8 + 32: 42 & 7 gives mapping 2, and bits 8 and 32 give smooth and adaptive. Ptex
    // answers carry no such 1, so their mapping is fixed at 0.
    const int Mapping = Ptex ? 0 : (Answer - 1) & 7;
    const bool Smooth = (Answer & 8) != 0;
    const bool Adaptive = (Answer & 32) != 0;
    const bool Preserve = o.Preserve;

    // 11.
    MeshImport_Services::ResetTexturePreviews();
    // 12.
    if (o.AutoSmooth) {
        AutoCreateSmoothGroups(o.SmoothAngle);
    }
    // 13.
    if (Mapping == 1) {
        MeshImport_Services::CreateLSCM_clusters(this);
    } else if (Mapping == 2) {
        float Aspect = 1.0f;
        // The proportions come from the first UV set of the scene mesh PMS, even when another mesh
        // is being imported. A set 1024 wide and 512 high gives 0.5; without a usable size the
        // aspect stays 1.
        if (PMS.UVSets.Count() > 0 && PMS.UVSets[0]->uvTexSizeY != 0 && PMS.UVSets[0]->uvTexSizeX > 0) {
            Aspect = float(PMS.UVSets[0]->uvTexSizeY) / float(PMS.UVSets[0]->uvTexSizeX);
        }
        MeshImport_Services::PerformFullUnwrap(this, Smooth && !Preserve, Aspect);
    }
    // 14.
    GL_Texture.clear();
    if (DefaultTexture == -1) {
        DefaultTexture = MeshImport_Services::GetTextureID("textures\\white.dds");
        // A texture id whose height is 0 is treated as not loaded, and the mesh goes on without a
        // default texture.
        if (DefaultTexture != -1 && MeshImport_Services::GetTextureHeight(DefaultTexture) == 0) {
            DefaultTexture = -1;
        }
    }
    MeshImport_Services::LoadPatternTexture("textures\\grey.dds");
    GL_Texture.TextureID = -1;
    if (Short()) {
        return Stop();
    }

    // 15.
    const int FaceCount = Faces.Count();
    int L = 0;
    // Finds the fewest levels that reach the requested count, each level multiplying the faces by
    // 4. For 1000 faces and 10000 requested the counts are 1000, 4000 and 16000, so L is 2. The
    // cap of 16 also ends the loop for a mesh without faces, whose product stays 0.
    while (double(FaceCount) * std::pow(4.0, L) < double(o.Polygons) && L < 16) {
        L++;
    }
    // A mesh with faces other than quads is divided at least once, even when the request is no
    // larger than its own face count.
    if (q > 0 && L < 1) {
        L = 1;
    }
    // 16.
    Bounds = MeshPositionBox(*this);
    // With a frame the mesh takes over that mesh's cell size and scale, so both are measured
    // alike; otherwise they come from its own box.
    if (Frame == nullptr) {
        CellSize = GetBestCellSize(Bounds);
        ModelScale = MeshScaleOf(Bounds);
        CalcNormals();
    } else {
        CellSize = Frame->CellSize;
        ModelScale = Frame->ModelScale;
    }
    // 17.
    OrigPositions.Clear();
    // The base positions are stored before the first division, which adds to and may move
    // Positions.
    for (int i = 0; i < Positions.Count(); i++) {
        OrigPositions.Add(Positions[i].Pos);
    }
    PList.Free();
    InvPList.Free();

    // 18.
    double Total = 0.0;
    // The faces to be divided over all levels, for the progress display: 100 faces and 3 levels
    // give 100 + 400 + 1600 = 2100.
    for (int j = 0; j < L; j++) {
        Total += double(FaceCount) * std::pow(4.0, j);
    }
    long long Done = 0;
    comms::cList<unsigned char> Kinds;
    DynArray<comms::cVec3, 15> Saved;
    const bool Snap = SnapSubdVertices && !Global_DontSnapSubdVertices;
    // An adaptive import makes a single uniform level, since the loop leaves at k == 1, so room
    // for one is enough.
    ReserveDivisions(Adaptive ? 1 : L, Kinds);
    for (int k = 0; k < L; k++) {
        // Taken anew at each level, so PreservePositions2 gets the positions as they were just
        // before this division.
        if (Preserve) {
            SavePositions(*this, Saved);
        }
        // The adaptive path divides uniformly once, then hands the rest to SubdivideQuadMesh and
        // leaves the loop. With L at 1 this branch is not reached.
        if (Adaptive && k == 1) {
            CalcNormals();
            SubdivideQuadMesh(4.0f, Smooth);
            if (Smooth) {
                ApplySoften();
            }
            if (Preserve) {
                PreservePositions2(this, Saved);
            }
            break;
        }
        DivideAllFaces(*this, Kinds, !Adaptive, Done, Total > 0.0 ? Total : 1.0);
        // Smoothing and snapping exclude each other: this condition is Smooth without Snap. It has
        // to follow DivideAllFaces, whose Kinds it reads, and come before the next level refills
        // them.
        if (Smooth && (!SnapSubdVertices || Global_DontSnapSubdVertices)) {
            ApplyCatmullClark(0, Kinds, Preserve);
            if (o.UvSmoothType != 0) {
                ApplyCatmullClarkToUV(0, Kinds, o.UvSmoothType, true);
            }
        }
        if (Preserve) {
            CalcNormals();
            PreservePositions2(this, Saved);
        }
        if (Snap) {
            BakeMeshVertices();
        }
        // Done after the first level alone, because later levels have to count from the new base
        // faces.
        if (Ptex && q > 0 && k == 0) {
            MakeSplitFacesBase(*this);
        }
    }
    // 19.
    MeshImport_Services::CalcLimitNormals(this);
    if (L > 0 && Smooth && !Preserve) {
        MeshImport_Services::PerformLimitSubdivision(this);
    }
    if (Short()) {
        return Stop();
    }
    // 20. A box minimum of exactly 0 is a model resting on that plane: it stays there.
    Bounds = MeshPositionBox(*this);
    // For x from -2 to 4 the centre is 1, and for y from 0 to 10 it is 0. With a frame its offset
    // replaces this result, so both meshes are shifted by the same amount.
    comms::cVec3 Centre(Bounds.Min.x != 0.0f ? (Bounds.Min.x + Bounds.Max.x) * 0.5f : 0.0f,
                        Bounds.Min.y != 0.0f ? (Bounds.Min.y + Bounds.Max.y) * 0.5f : 0.0f,
                        Bounds.Min.z != 0.0f ? (Bounds.Min.z + Bounds.Max.z) * 0.5f : 0.0f);
    if (Frame != nullptr) {
        Centre = Frame->ExportOffset;
    }
    ExportOffset = Centre;
    // Current and original positions move by the same vector so that they stay comparable. The box
    // is then measured again, because the old one is still in unshifted coordinates.
    for (int i = 0; i < Positions.Count(); i++) {
        Positions[i].Pos -= Centre;
    }
    for (int i = 0; i < OrigPositions.Count(); i++) {
        OrigPositions[i] -= Centre;
    }
    Bounds = MeshPositionBox(*this);
    // 21. From here on no step changes the faces' lists, until the end: the passes below read
    // them, many several times, from lists held for the import (the hook's step aside).
    HoldFaceLists Held(*this);
    if (!Ptex) {
        Held.Take();
    }
    CheckPList();
    // The dialog's answer is clamped: a huge or NaN resolution would overflow the budget.
    const float Resolution = std::isfinite(o.Resolution) ? std::clamp(o.Resolution, 0.0f, 2000.0f) : 0.0f;
    // The clamp keeps this within an int: 2000 gives 2,000,000,000, below the limit of
    // 2,147,483,647. The default of 4 gives 4,000,000 points.
    const int Budget = int(1000000.0 * double(Resolution));
    if (Ptex) {
        MeshImport_Services::AssignPtexMapping(this, &PtexRecords, Budget, Smooth);
        Held.Take();
    } else {
        // CPMS is pointed at this mesh for the duration of CreateSubSurfaces and then put back, so
        // that an import into a secondary mesh does not leave the global changed.
        PolyMesh *Was = CPMS;
        CPMS = this;
        CreateSubSurfaces(Budget, Smooth);
        CPMS = Was;
    }
    // 22.
    CreateMultiRenderTargets(0);
    if (Short()) {
        return Stop();
    }
    // 23.
    if (Frame == nullptr) {
        // Cells and meshes are built just for an import without a frame. When the faces cannot be
        // placed, the import ends with an empty mesh.
        if (!PutFacesInCells()) {
            return Stop();
        }
        SetAllDirty();
        CreateMeshes();
        if (Short()) {
            return Stop();
        }
    }
    // 24.
    UpdateDirtyFaces(false, -1);
    if (Short()) {
        return Stop();
    }
    SceneFile_Services::SetNeedRecreate();
    // 25.
    for (int i = 0; i < Materials.Count(); i++) {
        if (Materials[i]->Pattern != nullptr) {
            delete Materials[i]->Pattern;
            Materials[i]->Pattern = nullptr;
        }
    }
    // 26.
    CreateTangentSpaceFromBasicNormals(false);
    SetupUVIds();
    // The last steps allocate too, so success is reported only if nothing was refused up to here;
    // otherwise Stop empties the mesh and returns false.
    return !Short() || Stop();
}
