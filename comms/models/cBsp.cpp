#include "comms/models/cBsp.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cMat4.h"
#include "comms/core/cPool.h"
#include "comms/models/EngineFile.h"
#include "comms/platform/cLog.h"

#include <climits>
#include <cmath>
#include <new>

namespace comms {

static_assert(sizeof(cBsp::Node) <= cPool::MaxBlockSize, "a node is one block of the pool");

cVec3 PlaneHit(const cVec3 &A, const cVec3 &B, const cPlane &Plane) {
    const cVec3 D = B - A;
    const float t = (cVec3::Dot(Plane.Normal, A) + Plane.D) / cVec3::Dot(Plane.Normal, D);
    return A - D * t;
}

namespace {

float Distance(const cPlane &p, const cVec3 &x) { return cVec3::Dot(p.Normal, x) + p.D; }

// The zero plane of a triangle whose corners lie on one line.
bool IsDegenerate(const cPlane &p) { return p.Normal.x == 0.0f && p.Normal.y == 0.0f && p.Normal.z == 0.0f; }

// Visits every node of the tree at Root before its subtrees, the back subtree first when
// BackFirst is set, else the front one; false when the walk's stack ran out of memory.
template <class N, class F> bool PreOrder(N *Root, bool BackFirst, F Visit) {
    cList<N *> Stack;
    if (Root != nullptr && Stack.Add(Root) < 0) {
        return false;
    }
    while (!Stack.IsEmpty()) {
        N *n = Stack.GetLast();
        Stack.RemoveLast();
        Visit(n);
        // The subtree visited first goes on the stack last.
        N *First = BackFirst ? n->Back : n->Front, *Second = BackFirst ? n->Front : n->Back;
        if ((Second != nullptr && Stack.Add(Second) < 0) || (First != nullptr && Stack.Add(First) < 0)) {
            return false;
        }
    }
    return true;
}

cBsp::Node *NewNode(const cBsp::Triangle &Tri) {
    unsigned char *Block = cPool::Alloc(int(sizeof(cBsp::Node)));
    if (Block == nullptr) {
        return nullptr;
    }
    cBsp::Node *n = new (Block) cBsp::Node;
    n->Tri = Tri;
    return n;
}

void DeleteNode(cBsp::Node *n) {
    n->~Node();
    cPool::Free(reinterpret_cast<unsigned char *>(n), int(sizeof(cBsp::Node)));
}

// Where a triangle lies against a plane.
enum class Side { Front, Back, InPlane, Spanning };

Side Classify(const cBsp::Triangle &t, const cPlane &p, float Eps) {
    bool Above = false, Below = false;
    for (const cVec3 &c : t.Points) {
        const float s = Distance(p, c);
        Above |= s > Eps;
        Below |= s < -Eps;
    }
    if (Above && Below) return Side::Spanning;
    if (Below) return Side::Back;
    return Above ? Side::Front : Side::InPlane;
}

// The index in L of the splitter with the lowest score, the earliest on ties.
int ChooseSplitter(const cList<cBsp::Triangle> &L, int SplitCost, int BalanceCost, float Eps) {
    int Best = 0;
    long long BestScore = LLONG_MAX;
    for (int c = 0; c < L.Count(); c++) {
        long long Balance = 0, Splits = 0;
        for (int t = 0; t < L.Count(); t++) {
            switch (Classify(L[t], L[c].Plane, Eps)) {
            case Side::Back: Balance--; break;
            case Side::Spanning: Splits += SplitCost; break;
            default: Balance++; break;
            }
        }
        const long long Score = BalanceCost * (Balance < 0 ? -Balance : Balance) + Splits;
        if (Score < BestScore) {
            BestScore = Score;
            Best = c;
        }
    }
    return Best;
}

} // namespace

bool cBsp::Triangle::IsAbove(const cVec3 &P) const {
    for (const cPlane &e : EdgePlanes) {
        if (!(Distance(e, P) >= 0.0f)) {
            return false;
        }
    }
    return true;
}

void cBsp::Triangle::CalcPlanes() {
    Plane.SetFromPoints(Points[0], Points[1], Points[2]);
    const cVec3 &n = Plane.Normal;
    for (int k = 0; k < 3; k++) {
        const cVec3 &P = Points[k];
        const cVec3 Edge = P - Points[(k + 2) % 3];
        const cVec3 En = cVec3::Cross(n, Edge);
        EdgePlanes[k] = cPlane(En, -cVec3::Dot(En, P));
    }
}

void cBsp::Triangle::Split(const cPlane &Cut, float Eps, Triangle *Front, int *FrontCount, Triangle *Back,
                           int *BackCount) const {
    *FrontCount = 0;
    *BackCount = 0;
    float s[3];
    for (int i = 0; i < 3; i++) {
        s[i] = Distance(Cut, Points[i]);
    }
    const auto Next = [](int i) { return (i + 1) % 3; };
    int k = -1;
    for (int i = 0; i < 3 && k < 0; i++) {
        if (s[i] > Eps && !(s[(i + 2) % 3] > Eps)) {
            k = i;
        }
    }
    bool AnyBelow = false;
    for (float v : s) {
        AnyBelow |= v < -Eps;
    }
    if (k < 0 || !AnyBelow) {
        return;
    }
    const auto Emit = [this](Triangle *Out, int *Count, const cVec3 &a, const cVec3 &b, const cVec3 &c) {
        Triangle &t = Out[(*Count)++];
        t.Points[0] = a;
        t.Points[1] = b;
        t.Points[2] = c;
        t.Tag = Tag;
        t.CalcPlanes();
    };
    const cVec3 X1 = PlaneHit(Points[(k + 2) % 3], Points[k], Cut);
    int j = k;
    while (s[Next(j)] > Eps) {
        Emit(Front, FrontCount, X1, Points[j], Points[Next(j)]);
        j = Next(j);
    }
    const cVec3 X2 = PlaneHit(Points[j], Points[Next(j)], Cut);
    Emit(Front, FrontCount, X1, Points[j], X2);
    int m = Next(j);
    if (std::fabs(s[m]) <= Eps) {
        m = Next(m);
    }
    while (s[Next(m)] < -Eps) {
        Emit(Back, BackCount, X2, Points[m], Points[Next(m)]);
        m = Next(m);
    }
    const cVec3 X3 = PlaneHit(Points[m], Points[Next(m)], Cut);
    Emit(Back, BackCount, X2, Points[m], X3);
}

int cBsp::AddTriangle(const cVec3 &P0, const cVec3 &P1, const cVec3 &P2, int Tag) {
    Triangle t;
    t.Points[0] = P0;
    t.Points[1] = P1;
    t.Points[2] = P2;
    t.Tag = Tag;
    t.CalcPlanes();
    const int Before = Triangles.Count();
    Triangles.Add(t);
    return Triangles.Count() > Before ? Before : -1;
}

bool cBsp::Build(int SplitCost, int BalanceCost, float Eps) {
    // Free empties Triangles, which is the root's list.
    cList<Triangle> Input;
    Input.AddRange(Triangles);
    Free();
    Triangles.AddRange(Input);
    if (Input.IsEmpty()) {
        return true;
    }
    // The lists waiting for their subtree lie end to end in Pending; the work taken next
    // always owns the last range, so the stack never holds more triangles than the tree.
    struct Work {
        Node **Slot;
        int Start, Count;
    };
    cList<Triangle> Pending, Current, Back, Front;
    cList<Work> Stack;
    bool Ok = Triangles.Count() == Input.Count();
    Node **Slot = &Root;
    cList<Triangle> *L = &Triangles;
    while (Ok) {
        const int Chosen = ChooseSplitter(*L, SplitCost, BalanceCost, Eps);
        Node *N = NewNode((*L)[Chosen]);
        if (N == nullptr) {
            Ok = false;
            break;
        }
        *Slot = N;
        L->RemoveAt(Chosen);
        const cPlane &P = N->Tri.Plane;
        Back.Clear();
        Front.Clear();
        for (const Triangle &t : *L) {
            switch (Classify(t, P, Eps)) {
            case Side::Spanning: {
                Triangle F[2], B[2];
                int nf = 0, nb = 0;
                t.Split(P, Eps, F, &nf, B, &nb);
                Front.AddRange(F, nf);
                Back.AddRange(B, nb);
                break;
            }
            case Side::Back: Back.Add(t); break;
            default: Front.Add(t); break;
            }
        }
        // The back subtree is built first, so its work goes on the stack last.
        for (Node **Child : {&N->Front, &N->Back}) {
            const cList<Triangle> &Part = Child == &N->Front ? Front : Back;
            if (Part.IsEmpty()) {
                continue;
            }
            const int Start = Pending.Count();
            Pending.AddRange(Part);
            if (Pending.Count() != Start + Part.Count() || Stack.Add(Work{Child, Start, Part.Count()}) < 0) {
                Ok = false;
            }
        }
        if (Stack.IsEmpty() || !Ok) {
            break;
        }
        const Work Top = Stack.GetLast();
        Stack.RemoveLast();
        Current.Clear();
        Current.AddRange(Pending.ToPtr() + Top.Start, Top.Count);
        Pending.RemoveAt(Top.Start, Top.Count);
        Ok = Current.Count() == Top.Count;
        Slot = Top.Slot;
        L = &Current;
    }
    if (!Ok) {
        cLog::Warning("cBsp: out of memory building a tree of %d triangles", Input.Count());
    }
    return Ok;
}

bool cBsp::Intersects(const cVec3 &Start, const cVec3 &End, cVec3 *Hit, Triangle *HitTri) const {
    if (Root == nullptr) {
        return false;
    }
    const cVec3 D = End - Start;
    // A node whose near side is still to be searched (Searched false) or has been, with no hit.
    struct Visit {
        const Node *N;
        bool Searched;
    };
    cList<Visit> Stack;
    Stack.Add(Visit{Root, false});
    while (!Stack.IsEmpty()) {
        Visit &v = Stack.GetLast();
        const Node *N = v.N;
        if (IsDegenerate(N->Tri.Plane)) {
            // No plane divides this subtree (Build sends every other triangle to the front):
            // it is searched as it lies, front first.
            Stack.RemoveLast();
            if ((N->Back != nullptr && Stack.Add(Visit{N->Back, false}) < 0) ||
                (N->Front != nullptr && Stack.Add(Visit{N->Front, false}) < 0)) {
                return false;
            }
            continue;
        }
        const float c = Distance(N->Tri.Plane, Start);
        const Node *Near = c > 0.0f ? N->Front : N->Back;
        const Node *Far = c > 0.0f ? N->Back : N->Front;
        if (!v.Searched) {
            v.Searched = true;
            if (Near != nullptr) {
                if (Stack.Add(Visit{Near, false}) < 0) {
                    return false;
                }
                continue;
            }
        }
        Stack.RemoveLast();
        const float e = Distance(N->Tri.Plane, End);
        if (c > 0.0f ? !(e < 0.0f) : !(e > 0.0f)) {
            continue; // the segment stays on the near side: this subtree has no hit
        }
        const cVec3 P = Start - D * (c / cVec3::Dot(N->Tri.Plane.Normal, D));
        if (N->Tri.IsAbove(P)) {
            if (Hit != nullptr) *Hit = P;
            if (HitTri != nullptr) *HitTri = N->Tri;
            return true;
        }
        // The far side's answer is this node's answer, so it takes the node's place.
        if (Far != nullptr && Stack.Add(Visit{Far, false}) < 0) {
            return false;
        }
    }
    return false;
}

void cBsp::GetTrianglesWithinRadius(const cVec3 &Center, float Radius, cList<Triangle> *Out) const {
    Out->Clear();
    cList<const Node *> Stack;
    if (Root != nullptr) {
        Stack.Add(Root);
    }
    while (!Stack.IsEmpty()) {
        const Node *N = Stack.GetLast();
        Stack.RemoveLast();
        const float s = Distance(N->Tri.Plane, Center);
        if (std::fabs(s) < Radius) {
            Out->Add(N->Tri);
        }
        // Front before back: the back goes on the stack first.
        if (s < Radius && N->Back != nullptr) {
            Stack.Add(N->Back);
        }
        if (s > -Radius && N->Front != nullptr) {
            Stack.Add(N->Front);
        }
    }
}

void cBsp::GetAllTriangles(cList<Triangle> *Out) const {
    Out->Clear();
    PreOrder(Root, false, [Out](const Node *N) { Out->Add(N->Tri); });
}

void cBsp::Transform(const cMat4 &M) {
    PreOrder(Root, false, [&M](Node *N) {
        for (cVec3 &p : N->Tri.Points) {
            p = cVec3::TransformCoordinate(p, M);
        }
        N->Tri.CalcPlanes();
    });
}

namespace {

constexpr int NodeBytes = 9 * 4 + 4 + 1;

} // namespace

bool cBsp::Save(cFile *File) const {
    cList<unsigned char> Bytes;
    engine_file::Writer w(&Bytes);
    const bool Walked = PreOrder(Root, true, [&w](const Node *N) {
        for (const cVec3 &p : N->Tri.Points) {
            w.Vec3(p);
        }
        w.I32(N->Tri.Tag);
        w.U8((N->Back != nullptr ? 1u : 0u) | (N->Front != nullptr ? 2u : 0u));
    });
    if (!Walked || !w.Ok()) {
        cLog::Warning("cBsp: out of memory saving a tree");
        return false;
    }
    File->WriteBytes(Bytes.ToPtr(), Bytes.Count());
    return true;
}

bool cBsp::Load(const cFile &File) {
    Free();
    engine_file::Reader r(File);
    // The child links still to be read, the next one last.
    cList<Node **> Slots;
    Slots.Add(&Root);
    bool Ok = true;
    while (!Slots.IsEmpty()) {
        if (r.Left() < NodeBytes) {
            Ok = false;
            break;
        }
        Triangle t;
        for (cVec3 &p : t.Points) {
            p = r.Vec3();
        }
        t.Tag = r.I32();
        const unsigned Flags = r.U8();
        t.CalcPlanes();
        Node *N = NewNode(t);
        if (N == nullptr) {
            cLog::Warning("cBsp: out of memory loading a tree");
            Ok = false;
            break;
        }
        *Slots.GetLast() = N;
        Slots.RemoveLast();
        if ((Flags & 2u) != 0 && Slots.Add(&N->Front) < 0) {
            Ok = false;
            break;
        }
        if ((Flags & 1u) != 0 && Slots.Add(&N->Back) < 0) {
            Ok = false;
            break;
        }
    }
    File.SetPosition(File.GetPosition() + r.Consumed());
    return Ok;
}

void cBsp::Free() {
    cList<Node *> Stack;
    if (Root != nullptr) {
        Stack.Add(Root);
    }
    Root = nullptr;
    while (!Stack.IsEmpty()) {
        Node *N = Stack.GetLast();
        Stack.RemoveLast();
        // Children go on the stack before their parent is released; when the stack cannot
        // grow, the subtree is walked down its back links one node at a time instead.
        while (N != nullptr) {
            Node *Next = N->Back;
            if (N->Front != nullptr && Stack.Add(N->Front) < 0) {
                // No room: fold the front subtree under the back chain's last node.
                Node *Tail = N->Front;
                while (Tail->Back != nullptr) Tail = Tail->Back;
                Tail->Back = Next;
                Next = N->Front;
            }
            DeleteNode(N);
            N = Next;
        }
    }
    Triangles.Free();
}

// ---- The BSP file: "c", "b", version 0 and the tree ----

bool cIO::LoadBsp(const char *Path, cBsp *Bsp) {
    if (Path == nullptr || Bsp == nullptr) {
        return false;
    }
    cStr Name(Path);
    Name.SetFileDefaultExtension("cBsp");
    cFile File;
    if (!LoadFile(Name.ToCharPtr(), &File, false)) {
        cLog::Warning("Can't load BSP file \"%s\"", Name.ToCharPtr());
        return false;
    }
    engine_file::Reader r(File);
    const unsigned Tag = r.U16();
    const unsigned Version = r.U8();
    File.SetPosition(r.Consumed());
    if (!r.Ok() || Tag != 0x6263u || Version != 0u || !Bsp->Load(File)) {
        Bsp->Free();
        cLog::Warning("Can't decode BSP file \"%s\"", Name.ToCharPtr());
        return false;
    }
    cLog::Message("Loaded BSP file \"%s\"", Name.ToCharPtr());
    return true;
}

bool cIO::SaveBsp(const char *Path, const cBsp &Bsp) {
    if (Path == nullptr) {
        return false;
    }
    cStr Name(Path);
    Name.SetFileDefaultExtension("cBsp");
    cFile File;
    const unsigned char Header[3] = {'c', 'b', 0};
    File.WriteBytes(Header, 3);
    return Bsp.Save(&File) && SaveFile(Name.ToCharPtr(), File, false, true);
}

} // namespace comms
