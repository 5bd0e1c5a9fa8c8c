// Drawing the paint mesh: the mesh shaders and the constants every mesh-like shader receives,
// the freeze patterns, the cell meshes back to front, the low-polygon base mesh, the wireframe
// overlays and two debug drawings of boxes. Main thread only, inside the frame.
#include "app/core/PackedColor.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/VertexFormats.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using comms::cLog;
using comms::cRender;
using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using PNT = comms::cVertex::PositionNormalTextured;
using S = cMeshDraw_Services;

namespace {

// One group of the shader table: the mesh kinds 0, 1 and 2.
struct ShaderGroup {
    // Index 0 is the plain shader, 1 the one with VERT_NORMAL and 2 the one for vertices with a
    // packed tangent frame. SetShader uses its Variant as this index.
    int Id[3];
};

// One group per way of drawing. The first five are chosen by the shade mode, and the last two
// replace them when ShaderMode is 1 or 2.
struct ShaderTable {
    ShaderGroup sh_sel, sh_sky, sh_noshade, sh_specular, sh_relief, sh_shd, sh_rend;
};

// Builds the three ids of one group from a plain and a tangent-frame shader. Extra is appended to
// the defines of all three kinds.
ShaderGroup MakeGroup(const char *Plain, const char *Tbn, const char *Define, const char *Extra) {
    char WithNormal[128];
    // Without a define there is nothing to tell kinds 0 and 1 apart, so both get the same id.
    if (Define == nullptr) {
        return {{IRS->GetShaderID(Plain, PNT::FormatID, ""), IRS->GetShaderID(Plain, PNT::FormatID, ""),
                 IRS->GetShaderID(Tbn, comms::VertexTBN::FormatID, "")}};
    }
    char Base[128];
    snprintf(Base, sizeof Base, "%s%s", Define, Extra);
    // Each define needs its own line, hence the newline before VERT_NORMAL and the one that Extra
    // brings along. For sh_rend, kind 1 reads VIEW_ALL, VERT_NORMAL and SHADOW on three lines. The
    // buffers hold 127 characters, and longer text would be cut off.
    snprintf(WithNormal, sizeof WithNormal, "%s\n#define VERT_NORMAL%s", Define, Extra);
    return {{IRS->GetShaderID(Plain, PNT::FormatID, Base), IRS->GetShaderID(Plain, PNT::FormatID, WithNormal),
             IRS->GetShaderID(Tbn, comms::VertexTBN::FormatID, Base)}};
}

// Returns the shared table, refilled when the backend has started anew. The reference stays valid,
// but ids copied out of it do not outlive that start.
const ShaderTable &Shaders() {
    static ShaderTable Table{};
    static comms::cRenderLookup Start;
    // Made once per backend start, like every other id kept: a shader file that is missing
    // stays missing for that start, instead of being searched for again on every frame.
    if (Start.Fresh()) {
        ShaderTable t;
        t.sh_sel = MakeGroup("obj_sel", "obj_tbn", "#define VIEW_ALL", "");
        t.sh_sky = MakeGroup("obj_sel", "obj_tbn", "#define VIEW_ENV", "");
        // Colour only has no normal variant: its kind 1 is its kind 0.
        t.sh_noshade = {{IRS->GetShaderID("obj_sel", PNT::FormatID, "#define VIEW_COLOR"),
                         IRS->GetShaderID("obj_sel", PNT::FormatID, "#define VIEW_COLOR"),
                         IRS->GetShaderID("obj_tbn", comms::VertexTBN::FormatID, "#define VIEW_COLOR")}};
        t.sh_specular = MakeGroup("obj_sel", "obj_tbn", "#define VIEW_SPECULAR", "");
        t.sh_relief = MakeGroup("obj_sel", "obj_tbn", "#define VIEW_RELIEF", "");
        t.sh_shd = MakeGroup("shadow_sel", "shadow_tbn", nullptr, "");
        t.sh_rend = MakeGroup("obj_sel", "obj_tbn", "#define VIEW_ALL", "\n#define SHADOW");
        Table = t;
    }
    return Table;
}

// Exchanges the first and third components and keeps the fourth: (1, 0.5, 0, 1) becomes (0, 0.5,
// 1, 1). It is applied to the two pen colours but not to the light colour.
cVec4 SwapXZ(const cVec4 &c) { return cVec4(c.z, c.y, c.x, c.w); }


// The constants and samplers SetShaderDefaults and SetFreezeParamsToShader send to.
enum DefaultName {
    // The order must match DefaultNames entry for entry, because the value is the index into it.
    // Constants come before dCustomSampler1 and samplers from there on, which is how Find chooses
    // the kind of lookup.
    dCurrColor,
    dLightColor,
    dShadowTM,
    dBackColor,
    dLDir,
    dLDir2,
    dLDirScreen,
    dVDir,
    dLDiffuse,
    dLAmbient,
    dFreezeMod,
    dFreezeInv,
    dDepK1,
    dDepK2,
    dScaleX,
    dScaleY,
    dShiftT,
    dCustomSampler1, // the first sampler; the eight custom samplers in order
    // Leaves room for the eight custom samplers: dCustomSampler1 is 17, so this is 25 and
    // DefaultNameCount 26.
    dShadowSampler = dCustomSampler1 + 8,
    DefaultNameCount
};
// Adding a name means adding it at the same place in the enum. A string too few would leave a null
// pointer at the end, as the array's size is fixed by DefaultNameCount.
const char *const DefaultNames[DefaultNameCount] = {
    "CurrColor",      "LightColor",     "ShadowTM",       "BackColor",      "LDir",           "LDir2",
    "LDirScreen",     "VDir",           "LDiffuse",       "LAmbient",       "FreezeMod",      "FreezeInv",
    "depK1",          "depK2",          "ScaleX",         "ScaleY",         "ShiftT",         "CustomSampler1",
    "CustomSampler2", "CustomSampler3", "CustomSampler4", "CustomSampler5", "CustomSampler6", "CustomSampler7",
    "CustomSampler8", "s_ShadowSampler"};

// A shader's ids of DefaultNames. These run for every mesh and voxel object each frame, so the
// ids are kept per shader while the backend start and its shaders version hold, each looked up
// when first asked for; a backend that keeps no version is asked every time.
class DefaultIDs {
public:
    explicit DefaultIDs(int Shader) : Shader(Shader) {
        const int Version = cRender::GetShadersVersion();
        // A negative version or a shader id outside 0 to 4095 leaves Keeps false, and each name is
        // then looked up directly. The upper bound also limits how far the table can grow.
        if (Version < 0 || Shader < 0 || Shader >= 4096) {
            return;
        }
        std::vector<Kept> &t = Table();
        if (size_t(Shader) >= t.size()) {
            t.resize(size_t(Shader) + 1);
        }
        Kept &k = t[size_t(Shader)];
        const int Generation = cRender::GetGeneration();
        // A change of either number makes all kept ids of this shader stale, so they are set back
        // to Unknown together. Other shaders' rows are refreshed when they are next used.
        if (k.Version != Version || k.Generation != Generation) {
            k.Version = Version;
            k.Generation = Generation;
            std::fill(k.ID, k.ID + DefaultNameCount, Unknown);
        }
        Keeps = true;
    }
    int operator[](DefaultName n) {
        if (!Keeps) {
            return Find(n);
        }
        // The row is fetched through Table() each time instead of through a kept pointer, since a
        // resize for another shader may move the rows.
        int id = Table()[size_t(Shader)].ID[n];
        // An absent name is kept too: its -1 differs from Unknown, so a shader without the
        // constant is asked once and not on every draw.
        if (id == Unknown) {
            id = Find(n);
            Table()[size_t(Shader)].ID[n] = id;
        }
        return id;
    }

private:
    // Must differ from -1, which SendVar treats as a constant the shader does not have.
    static constexpr int Unknown = -2;
    struct Kept {
        // The -1 start values cannot equal an accepted version, which is at least 0. A new row is
        // therefore always filled before its uninitialised IDs are read.
        int Version = -1, Generation = -1;
        int ID[DefaultNameCount];
    };
    int Find(DefaultName n) const {
        return n < dCustomSampler1 ? IRS->GetShaderVarID(Shader, DefaultNames[n])
                                   : cRender::GetSamplerID(Shader, DefaultNames[n]);
    }
    static std::vector<Kept> &Table() {
        static std::vector<Kept> t;
        return t;
    }
    int Shader;
    bool Keeps = false;
};

template <class T> void SendVar(int Shader, int id, const T &v) {
    // A shader need not declare every constant, so a missing one is passed over silently.
    if (id != -1) {
        IRS->SetShaderVar(Shader, id, v);
    }
}

void SetFreezeParams(int Shader, DefaultIDs &ID) {
    const Rct vp = IRS->GetViewPort();
    // The pattern's repeat count follows the viewport size, so its cells keep their size in
    // pixels. A width of 1920 gives 1920 / 20 * 0.5 = 48, and a height of 1080 gives 27.
    SendVar(Shader, ID[dScaleX], vp.w / 20.0f * 0.5f);
    SendVar(Shader, ID[dScaleY], vp.h / 20.0f * 0.5f);
    const int Shift = ID[dShiftT];
    if (Shift != -1) {
        static bool Started = false;
        static long long t0 = 0;
        // Time is counted from the first use and subtracted as integers before the conversion,
        // because a large millisecond count would lose precision as a float. After 5000 ms at
        // speed 1 the shift is 2.
        const long long t = (long long)comms::cTimer::GetTimeMs();
        if (!Started) {
            Started = true;
            t0 = t;
        }
        IRS->SetShaderVar(Shader, Shift, float(t - t0) * S::FreezePScrollSpeed() / 2500.0f);
    }
}

// The mesh shader PolyMesh::SetShader made current last.
int CurrentMeshShader = -1;

// Binds a texture to stage n of the current mesh shader (its sampler "s_Sampler<n>").
void BindStage(int Stage, int Texture) {
    // The sampler is looked up on CurrentMeshShader, so SetShader must have run first. A sampler
    // the shader lacks or a negative texture id leaves the stage unchanged.
    char Name[24];
    snprintf(Name, sizeof Name, "s_Sampler%d", Stage);
    const int Sampler = cRender::GetSamplerID(CurrentMeshShader, Name);
    if (Sampler >= 0 && Texture >= 0) {
        IRS->SetTexture(Sampler, Texture);
    }
}

// A mesh with a mesh shader, the freeze pattern on stage 2 and the environment on stage 3.
void DrawWith(StaticMesh &m, int Shader, int Pattern, int Env) {
    // The shader is set on the render system and also on the mesh. The two textures are assigned
    // on each call, so a mesh follows a change of freeze pattern or environment without being
    // rebuilt.
    IRS->SetShader(Shader);
    m.setShader(Shader);
    m.setTexture(Pattern, 2);
    m.setTexture(Env, 3);
    m.render();
}

const char *const PatternFiles[6] = {"textures\\chess.dds", "textures\\black.dds",  "textures\\white.dds",
                                     "textures\\dashes.dds", "textures\\dashes2.dds", "textures\\snow.dds"};

comms::cViewer *Viewer() { return GetViewer(); }

// Falls back to the negative Z axis without a viewer, so the depth sort still has a direction to
// work with.
cVec3 ViewForward() {
    comms::cViewer *v = Viewer();
    return v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
}

// The lines of the corner loop of a face, each shared edge once: from the lower to the higher
// position index, and a border edge (one face on it) whatever its direction.
template <class Fn> void ForWireframeEdges(PolyMesh &m, Fn &&Line) {
    for (int f = 0; f < m.Faces.Count(); f++) {
        if (!m.Faces[f].Visible) {
            continue;
        }
        unsigned int e[64];
        // The count is limited to the buffer, in case the face reports more entries than fit in
        // it. Pairs are taken between consecutive entries, so a loop closes only if its first
        // corner is repeated at the end.
        const int n = std::min(FaceCornerEntries(m, unsigned(f), e, 64), 64);
        for (int i = 0; i + 1 < n; i++) {
            // Entries beyond the corner list end the face, while a bad position or a zero-length
            // edge skips just that one pair.
            if (e[i] >= unsigned(m.Corners.Count()) || e[i + 1] >= unsigned(m.Corners.Count())) {
                break;
            }
            const unsigned int a = m.Corners[int(e[i])].PosIndex, b = m.Corners[int(e[i + 1])].PosIndex;
            if (a >= unsigned(m.Positions.Count()) || b >= unsigned(m.Positions.Count()) || a == b) {
                continue;
            }
            // For an edge between positions 3 and 7, the face running 3 to 7 draws it and the one
            // running 7 to 3 skips it. If only one face lies on the edge, no other would draw it,
            // so it is drawn in either direction. The EdgeFaces key has the lower index first.
            if (b < a && m.EdgeFaces.size(DWORDS2{b, a}) != 1) {
                continue;
            }
            Line(a, b);
        }
    }
}

} // namespace

// ---- shaders

int PolyMesh::SetShader(int Requested) {
    // Selects the shader for the next meshes, makes it current, sends its constants and returns
    // its id. Callers need the id for DrawWith, and BindStage relies on CurrentMeshShader being
    // set here.
    IRS->SetShadersQuality(IRS_Services::LowShadersQuality() ? 1 : 0);
    const ShaderTable &t = Shaders();
    // Without an active tool a request for kind 1 falls back to 0. With one, kind 1 is used when
    // asked for or when vertex-based shading is on.
    int Variant = 0;
    if (S::HasActiveTool()) {
        Variant = (S::UseVertexBasedShader() || Requested != 0) ? 1 : 0;
    }
    // Kind 2 overrides the choice above, because its meshes have another vertex format that the
    // other two shaders cannot read.
    if (Requested == 2) {
        Variant = 2;
    }
    const ShaderGroup *g;
    switch (S::ShadeMode()) {
    case 1:
        g = &t.sh_sky;
        break;
    case 3:
        g = &t.sh_noshade;
        break;
    case 4:
        g = &t.sh_specular;
        break;
    case 5:
        g = &t.sh_relief;
        break;
    // Every other shade mode uses the full view, including mode 2, which differs only in the light
    // values that SetShaderDefaults sends.
    default:
        g = &t.sh_sel;
        break;
    }
    // Tested after the switch, so a shadow or render pass takes its own group whatever shade mode
    // the user has chosen.
    if (ShaderMode == 1) {
        g = &t.sh_shd;
    } else if (ShaderMode == 2) {
        g = &t.sh_rend;
    }
    const int Id = g->Id[Variant];
    IRS->SetShader(Id);
    CurrentMeshShader = Id;
    SetShaderDefaults(Id, 1.0f);
    return Id;
}

void SetShaderDefaults(int Shader, float Light) {
    // Looks up this shader's kept ids once for the whole function. A constant or sampler that the
    // shader lacks is skipped.
    DefaultIDs ID(Shader);
    SendVar(Shader, ID[dCurrColor], SwapXZ(S::PenColor()));
    SendVar(Shader, ID[dLightColor], S::LightColor());
    // The matrix is fetched only if the shader has a place for it.
    if (const int id = ID[dShadowTM]; id != -1) {
        IRS->SetShaderVar(Shader, id, S::ShadowTM());
    }
    SendVar(Shader, ID[dBackColor], SwapXZ(S::PenColor2()));

    // A default sampler's texture is tried once per start of the render backend; -2 remembers
    // a failure.
    static comms::cRenderCachedID Custom[8];
    for (int n = 1; n <= 8; n++) {
        const int Sampler = ID[DefaultName(dCustomSampler1 + n - 1)];
        if (Sampler < 0) {
            continue;
        }
        // A texture set by the user takes precedence, and in that case the default file is not
        // looked up.
        if (UserSamplerTes[n - 1] >= 0) {
            cRender::SetTexture(Sampler, UserSamplerTes[n - 1]);
            continue;
        }
        const int Entry = Custom[n - 1].Get([n] {
            char File[48];
            snprintf(File, sizeof File, "Shaders/CustomSampler%d.dds", n);
            const int Id = IRS->GetTextureID(File, false);
            return Id >= 0 ? Id : -2;
        });
        // Either failure value is negative, so the sampler is left as it was rather than being
        // given an invalid texture.
        if (Entry >= 0) {
            cRender::SetTexture(Sampler, Entry);
        }
    }
    const int Shadow = ID[dShadowSampler];
    if (Shadow >= 0 && S::ShadowTexture() >= 0) {
        cRender::SetTexture(Shadow, S::ShadowTexture());
    }

    // The vector carries both direction and strength. Ln is used for the direction relative to the
    // camera, and the length of L goes into LDiffuse below.
    const cVec3 L = GlobalLightList[0];
    const cVec3 Ln = cVec3::Normalize(L);
    comms::cViewer *v = Viewer();
    const cVec3 F = v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
    const cVec3 R = v != nullptr ? v->m_Right : cVec3::AxisX;
    const cVec3 U = v != nullptr ? v->m_Up : cVec3::AxisY;
    const int Mode = S::ShadeMode();
    // The light is given along the camera's right, up and forward axes, so it turns with the view.
    // The negative factor reverses it: for Ln (0, 0, 1) and Light 1 the result is -F. Light scales
    // the vector too, so it has unit length only when Light is 1 and the axes are orthonormal.
    SendVar(Shader, ID[dLDir], (R * Ln.x + U * Ln.y + F * Ln.z) * -Light);
    // A second light at a fixed place relative to the camera, independent of the light list.
    SendVar(Shader, ID[dLDir2], (R * 0.5f + U * 0.0f - F * 0.2f) * -Light);
    SendVar(Shader, ID[dLDirScreen], L * -Light);
    SendVar(Shader, ID[dVDir], cVec3::Normalize(F));
    // Shade mode 2 halves the diffuse part and pulls the ambient part toward 0.5. A light of
    // length 2 sends 1 instead of 2, and an ambient of 0.3 sends (0.3 + 0.5) * 0.5 = 0.4.
    SendVar(Shader, ID[dLDiffuse], Light * L.Length() * (Mode == 2 ? 0.5f : 1.0f));
    const float Ambient = S::LightAmbient();
    SendVar(Shader, ID[dLAmbient], Mode == 2 ? float((double(Ambient) + 0.5) * 0.5) : Ambient);
    const bool Freeze = S::FreezeView();
    SendVar(Shader, ID[dFreezeMod], Freeze ? 1.0f : 0.0f);
    SendVar(Shader, ID[dFreezeInv], Freeze ? 1.5f : 1000.0f);
    // The two constants are sent as a pair or not at all. A perspective view sends 0 and 1; an
    // orthographic one with scale 2 sends 0.25 and 0. The scale is tested against zero first
    // because it is the divisor.
    const int K1 = ID[dDepK1], K2 = ID[dDepK2];
    if (K1 != -1 && K2 != -1) {
        comms::cFreeViewer *Free = GetFreeViewer();
        const bool Ortho = Free != nullptr && Free->m_IsOrtho && Free->m_OrthoScale != 0.0f;
        IRS->SetShaderVar(Shader, K1, Ortho ? 0.5f / Free->m_OrthoScale : 0.0f);
        IRS->SetShaderVar(Shader, K2, Ortho ? 0.0f : 1.0f);
    }
    SetFreezeParams(Shader, ID);
}

// Sends just the pattern's scale and scroll, for a shader that does not go through
// SetShaderDefaults.
void SetFreezeParamsToShader(int Shader) {
    DefaultIDs ID(Shader);
    SetFreezeParams(Shader, ID);
}

// Binds the chosen freeze pattern to stage 2 of the current mesh shader and returns its id, which
// the callers pass on to DrawWith. The id is negative if the texture could not be loaded.
int SetChessTexture() {
    static int Patterns[6] = {-1, -1, -1, -1, -1, -1};
    static comms::cRenderLookup Start;
    // Looked up once per backend start: a missing pattern file is not searched for every frame.
    if (Start.Fresh()) {
        for (int i = 0; i < 6; i++) {
            Patterns[i] = IRS->GetTextureID(PatternFiles[i], false);
        }
    }
    // The double remainder brings any mode into 0 to 5, negative ones included: -1 gives 5, where
    // a single remainder would give an index of -1.
    const int n = ((S::FreezeViewMode() % 6) + 6) % 6;
    BindStage(2, Patterns[n]);
    return Patterns[n];
}

// ---- the cell meshes

void PolyMesh::Render() {
    // Draws the cell meshes, then the optional overlays. SetShader comes before the two stage
    // bindings, since those look up samplers on the shader it makes current.
    rsEnableZ(true);
    const int A = SetShader(0);
    const int P = SetChessTexture();
    const int Env = S::EnvMap();
    BindStage(3, Env);

    // Back to front by the cells' centres along the view; the table keeps the order found.
    static DynArray<MeshInCell *, 15> MCL;
    // The lists are static to keep their storage between frames. MCL and TDL run in parallel, so
    // each exchange must be made in both.
    static DynArray<tri_DWORD, 15> TDL;
    const cVec3 F = ViewForward();
    // Each turn makes one exchange pass and writes the result back, until a pass changes nothing.
    // Depths 1, 2, 3 become 2, 3, 1, then 3, 2, 1, and a third pass confirms the order. This
    // relies on a scan returning cells in the order they were added. In later frames the order is
    // usually nearly right, so few turns are needed.
    while (true) {
        MCL.Clear();
        TDL.Clear();
        hash_context c;
        while (auto *r = CellMeshes.next_key(c)) {
            MCL.Add(r->value);
            TDL.Add(r->key);
        }
        bool Exchanged = false;
        float Prev = -FLT_MAX;
        for (int i = 0; i < MCL.Count(); i++) {
            // Cell coordinates are signed: a cell left of the origin lies at a negative depth.
            const float x = float(double(int32_t(TDL[i].V1)) + 0.5), y = float(double(int32_t(TDL[i].V2)) + 0.5),
                        z = float(double(int32_t(TDL[i].V3)) + 0.5);
            // The distance along the view direction, measured at the cell's centre. Larger means
            // further away, so a cell deeper than the one before it moves forward in the list.
            const float d = x * F.x + y * F.y + z * F.z;
            if (i > 0 && d > Prev) {
                std::swap(MCL[i], MCL[i - 1]);
                std::swap(TDL[i], TDL[i - 1]);
                Exchanged = true;
            }
            Prev = d;
        }
        if (!Exchanged) {
            break;
        }
        // The table is emptied and refilled with the same keys and meshes; MCL and TDL hold the
        // entries in between.
        CellMeshes.fast_reset();
        for (int i = 0; i < MCL.Count(); i++) {
            CellMeshes.add(TDL[i], MCL[i]);
        }
    }

    // Meshes are drawn by kind so that the shader changes at most twice more. The back-to-front
    // order therefore holds within a kind, not between kinds. Null and empty meshes are skipped.
    for (int Kind = 0; Kind < 3; Kind++) {
        const int Shader = Kind == 0 ? A : SetShader(Kind);
        for (int i = 0; i < MCL.Count(); i++) {
            MeshInCell *m = MCL[i];
            if (m == nullptr || m->getNVert() == 0 || m->ShaderKind != Kind) {
                continue;
            }
            DrawWith(*m, Shader, P, Env);
        }
    }

    if (S::DrawWireframe()) {
        // The lines need the plain line shader back, as the mesh shader is still current after the
        // loop.
        rsRestoreShader();
        rsEnableZ(true);
        const uint32_t w = S::WireframeColor();
        // Of the top byte only the highest bit is kept: 0xFF203040 becomes 0x80203040, and
        // 0x40203040 becomes 0x00203040.
        const uint32_t Color = (w & 0x00FFFFFFu) | (w & 0x80000000u);
        ForWireframeEdges(*this, [&](unsigned int a, unsigned int b) {
            ::rsLine(Positions[int(a)].Pos * ModelScale, Positions[int(b)].Pos * ModelScale, Color);
        });
        rsFlush(true, true, true, true);
    }

    if (_KEY(0x4E) && _KEY(0x55)) {
        rsRestoreShader();
        for (int i = 0; i < PMS.Corners.Count(); i++) {
            const VertexUV &k = PMS.Corners[i];
            if (k.PosIndex >= unsigned(PMS.Positions.Count())) {
                continue;
            }
            const cVec3 p = PMS.Positions[int(k.PosIndex)].Pos * PMS.ModelScale;
            const cVec3 n = k.NormalIndex < unsigned(PMS.Normals.Count()) ? PMS.Normals[int(k.NormalIndex)] : cVec3::Zero;
            ::rsLine(p, p + cVec3::Normalize(k.TangentA) * 10.0f, 0xFFFF0000u);
            ::rsLine(p, p + cVec3::Normalize(k.TangentB) * 10.0f, 0xFF0000FFu);
            ::rsLine(p, p + n * 15.0f, 0xFF00FF00u);
        }
        rsFlush();
    }
    // Leaves wireframe mode off for whatever is drawn next.
    cRender::SetWireframe(false);
}

// ---- the low-polygon base mesh

namespace {

// True if at least one render target has a paint store. DrawLoPolyMesh then shows the original
// positions even if the current ones were requested.
bool AnyStore(PolyMesh &m) {
    for (int k = 0; k < m.RenderTargets.Count(); k++) {
        if (m.RenderTargets[k]->PaintStore != nullptr) {
            return true;
        }
    }
    return false;
}

// Returns a corner's position in drawing scale. An original position first loses the export
// offset: 10 with offset 2 and scale 3 gives 24. If the list of originals is too short, the
// current position serves instead, and an unknown index gives the origin.
cVec3 LoPolyPosition(PolyMesh &m, unsigned int Pos, bool Current) {
    if (Pos >= unsigned(m.Positions.Count())) {
        return cVec3::Zero;
    }
    if (Current || Pos >= unsigned(m.OrigPositions.Count())) {
        return m.Positions[int(Pos)].Pos * m.ModelScale;
    }
    return (m.OrigPositions[int(Pos)] - m.ExportOffset) * m.ModelScale;
}

void CarcassLoop(PolyMesh &m, int Face, DynArray<unsigned int> &Loop) {
    // The caller's array is cleared and reused, which avoids an allocation per face. A face
    // without entries leaves it empty.
    Loop.Clear();
    hash_context c;
    m.CarcassCorners.start_scan(unsigned(Face), c);
    while (unsigned int *e = m.CarcassCorners.next(c)) {
        Loop.Add(*e);
    }
}

// The highest carcass face index, -1 without one.
int LastCarcassFace(PolyMesh &m) {
    // The scan covers the whole table, since keys may have gaps and come in no useful order.
    // Callers loop from 0 to the result inclusive, so -1 means no turns.
    int N = -1;
    hash_context c;
    while (auto *r = m.CarcassCorners.next_key(c)) {
        N = std::max(N, int(r->key));
    }
    return N;
}


} // namespace

// Draws one mesh per render target, rebuilding them first if they are marked dirty. The first mesh
// owns the vertices, and the others bring only their own indices.
void PolyMesh::DrawLoPolyMesh(bool UseCurrent) {
    IRS->Flush();
    rsEnableZ(true);
    const bool C = UseCurrent && !AnyStore(*this);
    // While the key is down the rebuild is put off and the flag stays set, so the old meshes are
    // drawn until it is released. The flag is cleared before the work, so a build that fails is
    // not repeated each frame.
    if (LoPolyDirty && !_KEY(1)) {
        LoPolyDirty = false;
        FreeLoPolyMeshes();
        CheckPList();
        // M becomes the highest corner index and N the highest face index in use. Starting at -1
        // lets an empty table be recognised by M < 0.
        int M = -1, N = -1;
        long long T = 0;
        {
            hash_context c;
            while (auto *r = CarcassCorners.next_key(c)) {
                M = std::max(M, int(r->value));
                N = std::max(N, int(r->key));
            }
        }
        for (int l = 0; l <= N; l++) {
            const int n = CarcassCorners.size(unsigned(l));
            if (n > 0) {
                // A closed loop repeats its first corner, so n entries describe n - 1 corners and
                // n - 3 triangles: a quad has 5 entries and gives 2. Loops that are too short
                // subtract, which is why the sum is clamped below.
                T += n - 3;
            }
        }
        // Three indices per triangle plus a reserve: 2 triangles give 774. Every target's mesh
        // gets this size, as any of them might hold all the faces. The sum is 64-bit so that the
        // limit test below sees the true value.
        const long long Cap = 3 * std::max(0LL, T) + 768;
        // A 16-bit index reaches 65535, so larger meshes switch to 32 bits, with some margin.
        const bool Wide = M + 1 >= 63000;
        // Decided by the first target alone, because its vertex buffer is the one all the meshes
        // share.
        const bool TBN = RenderTargets.Count() > 0 && RenderTargets[0]->PaintStore != nullptr;
        // The limit keeps the index buffer's size in bytes, at four per index, within an int. An
        // empty table also lands here, but quietly, without the warning.
        if (Cap > 0x7FFFFFFF / 4 || M < 0) {
            if (M >= 0) {
                cLog::Warning("The low-polygon mesh of %lld triangles is too large to draw", T);
            }
        } else {
            DynArray<unsigned int> Loop;
            for (int k = 0; k < RenderTargets.Count(); k++) {
                StaticMesh *Mesh = new (std::nothrow) StaticMesh;
                if (Mesh == nullptr) {
                    // Out of memory ends the build; the meshes already added remain and are drawn.
                    break;
                }
                if (k == 0) {
                    Mesh->create(M + 1, int(Cap), TBN ? comms::VertexTBN::FormatID : PNT::FormatID);
                    uint8_t *Data = Mesh->getVertexData();
                    for (int i = 0; Data != nullptr && i <= M; i++) {
                        // One vertex is written for each corner index, so corner indices can be
                        // used directly as vertex indices. An index beyond the corner list is
                        // filled with zeros to keep the later ones in place.
                        const bool Has = i < Corners.Count();
                        const VertexUV *Cn = Has ? &Corners[i] : nullptr;
                        const cVec3 p = Has ? LoPolyPosition(*this, Cn->PosIndex, C) : cVec3::Zero;
                        const cVec3 n = Has && Cn->NormalIndex < unsigned(Normals.Count())
                                            ? Normals[int(Cn->NormalIndex)]
                                            : cVec3::Zero;
                        // The vertical texture coordinate is flipped: 0.25 becomes 0.75.
                        const cVec2 uv = Has ? cVec2(Cn->UV.x, 1.0f - Cn->UV.y) : cVec2(0.0f, 0.0f);
                        if (TBN) {
                            comms::VertexTBN v;
                            v.Pos = p;
                            v.TexCoord = uv;
                            v.N = PackUnitVector(n);
                            v.T = PackUnitVector(Has ? cVec3::Normalize(Cn->TangentA) : cVec3::Zero);
                            v.B = PackUnitVector(Has ? cVec3::Normalize(Cn->TangentB) : cVec3::Zero);
                            memcpy(Data + size_t(i) * sizeof v, &v, sizeof v);
                        } else {
                            PNT v;
                            v.Pos = p;
                            v.Normal = n;
                            v.TexCoord = uv;
                            memcpy(Data + size_t(i) * sizeof v, &v, sizeof v);
                        }
                    }
                    Mesh->setNVert(M + 1);
                } else {
                    // No vertices of its own, just indices. The vertex count is still set, to
                    // match the shared buffer it is given further down.
                    Mesh->create(0, int(Cap), PNT::FormatID);
                    Mesh->setNVert(M + 1);
                }
                // One of the two pointers is set, according to Wide. If the buffer cannot be
                // obtained both are null and the loop below does not run.
                uint16_t *I16 = Wide ? nullptr : Mesh->getIndices();
                uint32_t *I32 = Wide ? Mesh->getIndices4() : nullptr;
                int NI = 0;
                for (int l = 0; l <= N && (I16 != nullptr || I32 != nullptr); l++) {
                    // From the base face to the mesh face that decides its visibility and render
                    // target. Faces without a valid entry, hidden ones and those of other targets
                    // are left out of this mesh.
                    const int Sub = l < InvPList.Count() ? int(InvPList[l]) : -1;
                    if (Sub < 0 || Sub >= Faces.Count() || !Faces[Sub].Visible || Faces[Sub].RTIndex != k) {
                        continue;
                    }
                    CarcassLoop(*this, l, Loop);
                    if (Loop.Count() == 0) {
                        continue;
                    }
                    const unsigned int e0 = Loop[0];
                    // A triangle fan around the first corner. The loop 10, 11, 12, 13, 10 gives
                    // (10, 11, 12) and (10, 12, 13); the pairs that touch corner 10 itself are
                    // skipped as they would have no area. The test against Cap keeps the writes
                    // inside the index buffer.
                    for (int j = 1; j < Loop.Count() && NI + 3 <= Cap; j++) {
                        const unsigned int Prev = Loop[j - 1], Cur = Loop[j];
                        if (Prev == e0 || Cur == e0) {
                            continue;
                        }
                        const unsigned int Tri[3] = {e0, Prev, Cur};
                        for (int q = 0; q < 3; q++) {
                            if (Wide) {
                                I32[NI + q] = Tri[q];
                            } else {
                                I16[NI + q] = uint16_t(Tri[q]);
                            }
                        }
                        NI += 3;
                    }
                }
                // The counts are set to what was really written, since the buffer was made larger
                // than needed.
                Mesh->setNInd(NI);
                Mesh->setNPri(NI / 3);
                Mesh->setTexture(RenderTargets[k]->ColorTexture, 0);
                Mesh->setTexture(RenderTargets[k]->NormalTexture, 1);
                if (k > 0 && LoPolyMeshes.Count() > 0) {
                    // Requires the first mesh to be in the list already, which holds because the
                    // targets are built in order.
                    Mesh->SetSharedVB(LoPolyMeshes[0]->GetVB());
                }
                // Unlocked once the indices are complete, and only then added to the list that is
                // drawn.
                Mesh->unlock();
                LoPolyMeshes.Add(Mesh);
            }
        }
    }

    const int A = SetShader(0);
    const int P = SetChessTexture();
    const int Env = S::EnvMap();
    // Two passes to avoid switching shaders back and forth: first the targets without a paint
    // store with kind 0, then those with one with kind 2.
    for (int Pass = 0; Pass < 2; Pass++) {
        const int Shader = Pass == 0 ? A : SetShader(2);
        for (int k = 0; k < LoPolyMeshes.Count(); k++) {
            StaticMesh *m = LoPolyMeshes[k];
            const bool Store = k < RenderTargets.Count() && RenderTargets[k]->PaintStore != nullptr;
            if (m == nullptr || m->getNInd() == 0 || Store != (Pass == 1)) {
                continue;
            }
            DrawWith(*m, Shader, P, Env);
        }
    }

    if (S::DrawWireframe()) {
        rsRestoreShader();
        rsEnableZ(true);
        const int N = LastCarcassFace(*this);
        DynArray<unsigned int> Loop;
        for (int l = 0; l <= N; l++) {
            const int Sub = l < InvPList.Count() ? int(InvPList[l]) : -1;
            // Only a face known to be hidden is left out. One without a valid entry still shows
            // its lines, unlike in the build above, where it gets no triangles.
            if (Sub >= 0 && Sub < Faces.Count() && !Faces[Sub].Visible) {
                continue;
            }
            CarcassLoop(*this, l, Loop);
            for (int j = 1; j < Loop.Count(); j++) {
                const unsigned int a = Loop[j - 1], b = Loop[j];
                // Only pairs rising in corner index are drawn, so an edge whose corners two faces
                // share in opposite directions appears once. As a is below b, testing b against
                // the count covers both.
                if (b <= a || b >= unsigned(Corners.Count())) {
                    continue;
                }
                ::rsLine(LoPolyPosition(*this, Corners[int(a)].PosIndex, C), LoPolyPosition(*this, Corners[int(b)].PosIndex, C),
                       0x60FFFF00u);
            }
        }
        rsFlush(true, true, true, true);
    }
}

// ---- debug boxes

namespace {

// Corners are numbered by bits: 4 selects the maximum in x, 2 in y and 1 in z. Corner 5 is thus
// (Max.x, Min.y, Max.z). The tables in both box functions depend on this numbering.
cVec3 BoxCorner(const AABoundBox &b, int i) {
    return cVec3((i & 4) ? b.Max.x : b.Min.x, (i & 2) ? b.Max.y : b.Min.y, (i & 1) ? b.Max.z : b.Min.z);
}

} // namespace

void DrawAABB(const AABoundBox &Box) {
    rsRestoreShader();
    rsEnableZ(true);
    // Each side lists its corners in zigzag order, not around the edge: 0, 1, 4, 5 names the lower
    // y side as two parallel edges. Every side has its own fixed colour, which makes them easy to
    // tell apart.
    static const struct {
        int c[4];
        uint32_t Color;
    } Sides[6] = {{{0, 1, 4, 5}, 0x40FF00FFu}, {{3, 7, 2, 6}, 0x4000FF00u}, {{0, 4, 2, 6}, 0x40FFFF00u},
                  {{1, 5, 3, 7}, 0x400000FFu}, {{0, 1, 2, 3}, 0x40FF0000u}, {{5, 4, 7, 6}, 0x4000FFFFu}};
    for (const auto &s : Sides) {
        ::rsQuad(BoxCorner(Box, s.c[0]), BoxCorner(Box, s.c[1]), BoxCorner(Box, s.c[2]), BoxCorner(Box, s.c[3]), s.Color);
    }
    rsFlush();
}

// Draws the box as lines in one colour. Unlike DrawAABB it neither restores the shader nor
// flushes, so both are up to the caller, who can collect several boxes in one batch.
void DrawAABB2(const AABoundBox &Box, uint32_t Color) {
    // The twelve pairs are the corners that differ in exactly one bit, four for each axis. For
    // example, 1 and 3 differ in bit 2 and form an edge along y.
    static const int Edges[12][2] = {{0, 1}, {1, 3}, {0, 2}, {2, 3}, {4, 5}, {5, 7},
                                     {4, 6}, {6, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto &e : Edges) {
        ::rsLine(BoxCorner(Box, e[0]), BoxCorner(Box, e[1]), Color);
    }
}
