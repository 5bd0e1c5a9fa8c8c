/*
 * Draws the render room and carries its settings in and out of the scene file. DrawMesh first
 * brings RParam up to date, then either compares two hashes with those of the last reset and lets
 * AOR add a pass, or draws CurVObj under a main light that is swapped in for the draw. SaveData
 * and LoadData share one layout, and LoadData tries a scene's text on a scratch object before
 * RParam is touched. Activating, deactivating, clearing and loading also reset AOR, because its
 * accumulated image belongs to the state before.
 */
#include "app/MC/render/RenderTool.h"

#include "app/MC/render/AORenderer.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/ToolServices.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cmath>
#include <cstring>
#include <vector>

RenderTool m_RenderTool;
uint32_t RenderH1 = 0;
uint32_t RenderH2 = 0;
int PRHash = 0;

namespace {

// Truncates a non-negative float to 32 bits; 0xFFFFFFFF from 2^32 on, 0 for NaN.
uint32_t RendU(float f) {
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends
    // here. Both range checks must precede the cast: converting a float outside the range of
    // uint32_t is undefined in C++.
    if (!(f > 0.0f)) {
        return 0;
    }
    if (f >= 4294967296.0f) {
        return 0xFFFFFFFFu;
    }
    return uint32_t(f);
}

// A path that leaves the program's folders: absolute, a drive, or a ".." component.
bool LeavesRenderFolders(const char *Path) {
    // The test for a non-zero first character keeps Path[1] from being read behind an empty
    // string.
    if (Path[0] == '/' || Path[0] == '\\' || (Path[0] != 0 && Path[1] == ':')) {
        return true;
    }
    for (const char *p = Path; *p != 0;) {
        const char *End = p;
        while (*End != 0 && *End != '/' && *End != '\\') {
            End++;
        }
        // A component has to be exactly two dots: "a/../b" is reported, while "a/..b/c" is not.
        if (End - p == 2 && p[0] == '.' && p[1] == '.') {
            return true;
        }
        p = *End != 0 ? End + 1 : End;
    }
    return false;
}

// A scene file must not make the next render write anywhere without the user's consent.
void ConfirmScenePath(_str &Path, const char *What) {
    if (Path.IsEmpty() || !LeavesRenderFolders(Path.cpchar())) {
        return;
    }
    DString Question;
    Question.Assign("#");
    Question.Add(TextManager::GetText("RENDER_PATH_FROM_SCENE"));
    Question.Add("\n");
    Question.Add(Path.cpchar());
    if (!cVoxel_Services::AskYesNo(Question.cpchar())) {
        comms::cLog::Warning("Scene render settings: %s \"%s\" was not confirmed and is cleared", What, Path.cpchar());
        Path.Assign("");
    }
}

} // namespace

// For example (1, 2, 0.5) gives 1000 + 2000 + 500 = 3500.
uint32_t V3H(const comms::cVec3 &v) { return RendU((1000.0f * v.x + 1000.0f * v.y) + 1000.0f * v.z); }

uint32_t GetRendHash() {
    const comms::cViewer *Viewer = comms::cRender::s_Viewer;
    const comms::cVec3 Pos = Viewer != nullptr ? Viewer->m_State.Pos : comms::cVec3(0.0f, 0.0f, 0.0f);
    const float Fov = Viewer != nullptr ? Viewer->m_State.FovDeg : 0.0f;
    // The sum is unsigned, so an overflow wraps in a defined way; the float sum below can pass
    // 2^32 and is therefore clamped by RendU.
    const uint32_t h = uint32_t(GetRParamHash(0)) + V3H(Pos);
    const float t = float(h) + 10.0f * Fov;
    return RendU(t) + V3H(GlobalLightList[0]);
}

// A 1920 x 1080 viewport with the 32-bit switch on gives 13 * 1080 + 1920 + 1 = 15961.
uint32_t GetRendHash2() { return RendU(13.0f * InitVP.h + InitVP.w + float(GetRParamHash(1))); }

RenderTool::~RenderTool() = default;

void RenderTool::RegisterMembers() {}

bool RenderTool::IsActive() { return Active; }

void RenderTool::Activate() {
    Active = true;
    AOR.Reset(true);
}

void RenderTool::DeActivate() {
    Active = false;
    EndRParam();
    AOR.Reset(true);
}

void RenderTool::Process() {
    const int h = GetClassHW(&RParam, &RParam);
    // The checksum is stored before the panel is rebuilt, so one change of the members leads to
    // one rebuild and not to one per frame.
    if (h != PRHash) {
        PRHash = h;
        BasicTool::RecreateInterface();
    }
    ProcessAoParam(0);
}

void RenderTool::OnClear() {
    AOR.Reset(true);
    RenderH1 = 0;
    RenderH2 = 0;
    ResetRParamsLights();
}

void RenderTool::CreateInterface(BaseWidget *) { cTool_Services::AddToolClassPanel("Render", &RParam); }

const char *RenderTool::GetPageID() { return "Render"; }

void RenderTool::CreateToolSpecificWindows(TextMenu *Menu, const char *Name) {
    cVoxel_Services::VoxToolWindows(Menu, Name);
}

void RenderTool::DrawMesh() {
    // These two switches are shared with the other rooms' drawing; they are put back once the
    // scene is drawn, so a return added in between would leak this room's values.
    const bool KeptShadows = VoxToolSettings::CastShadows;
    const bool KeptIncremental = VoxToolSettings::IncrementalRender;
    VoxToolSettings::IncrementalRender = false;
    VoxToolSettings::CastShadows = true;
    VolumeObject::Incremental = false;
    // Has to run before the hashes are taken, since it updates the drag state that
    // GetRParamHash(0) depends on.
    ProcessRParam();
    if (RParam.RealtimeRender) {
        // Each hash is taken once and kept: while a light is dragged, every call of GetRendHash
        // moves a counter on, which restarts the accumulation in each frame of the drag.
        const uint32_t h1 = GetRendHash(), h2 = GetRendHash2();
        if (h1 != RenderH1 || h2 != RenderH2) {
            RenderH1 = h1;
            // RenderH2 must still hold the old size hash here. A changed size asks for the full
            // reset; a change of view, light or settings alone passes false and restarts the
            // accumulation without it.
            AOR.Reset(h2 != RenderH2);
            RenderH2 = h2;
        }
        AOR.RenderFrames(1, true, true);
        if (RParam.ShowRetopoMesh) {
            cVoxel_Services::DrawRetopoOverlay();
        }
    } else {
        const comms::cVec3 L = GlobalLightList[0];
        const float Length = L.Length();
        const int n = RParam.Lights.Count();
        if (n > 0) {
            int Index = RParam.SelectedLight;
            // With no light selected the one of greatest Power is taken; the first wins a tie.
            // Best starts at 0, so lights without positive power are passed over, and if none is
            // left Index stays -1 and the main light is used unchanged.
            if (Index == -1) {
                float Best = 0.0f;
                for (int i = 0; i < n; i++) {
                    if (RParam.Lights[i] != nullptr && RParam.Lights[i]->Power > Best) {
                        Best = RParam.Lights[i]->Power;
                        Index = i;
                    }
                }
            }
            if (Index >= 0 && Index < n && RParam.Lights[Index] != nullptr) {
                const ExtraLight *l = RParam.Lights[Index];
                const double az = double(l->xPos) * M_PI / 180.0, el = double(l->yPos) * M_PI / 180.0;
                // The extra light gives the direction and the main light the length, scaled by
                // Lightness in percent: 100 keeps the length. Angles of 45 and 45 degrees give the
                // direction (-0.5, -0.707, 0.5).
                const double s = double(Length) * RParam.Lightness * 0.01;
                GlobalLightList[0] = comms::cVec3(float(-std::sin(az) * std::cos(el) * s), float(-std::sin(el) * s),
                                                  float(std::cos(el) * std::cos(az) * s));
            }
        }
        VoxToolSettings::ActivateMCubes(!RParam.WithoutShadow, false);
        if (CurVObj != nullptr) {
            CurVObj->Render(true, RParam.ShowRetopoMesh);
        }
        // Restored after the draw because the next frame starts from this vector. Left in place,
        // the scaled light would be scaled again, so a Lightness of 50 would halve it frame by
        // frame.
        GlobalLightList[0] = L;
    }
    VoxToolSettings::CastShadows = KeptShadows;
    VoxToolSettings::IncrementalRender = KeptIncremental;
    if (!InRender) {
        rsRestoreShader();
        const Rct Size = GetRenderSize();
        // Centres the frame and cuts to whole pixels: a viewport 1920 wide and a render 1280 wide
        // give x = 960 - 640 = 320. A render larger than the viewport would give a negative
        // corner.
        const float x = std::trunc(InitVP.w * 0.5f - Size.w * 0.5f);
        const float y = std::trunc(InitVP.h * 0.5f - Size.h * 0.5f);
        rsFrame(Rct{x, y, Size.w, Size.h}, 0, 0xFFFFFF00u);
        rsFlush(true, true, true, true);
    }
}

int RenderTool::GetSaveMagic() { return int(BinTag("REND")); }

void RenderTool::SaveData(BinStream &Out) {
    xmlQuote Node;
    RParam.Save(Node, &RParam);
    DString Text;
    Node.GetXMLSource(&Text, 0);
    // The length counts the closing zero byte, which is written separately: a text of 100
    // characters is stored as 101, the 100 characters and a zero. LoadData relies on this count.
    const unsigned int N = unsigned(Text.Length()) + 1;
    Out.WriteDWORD(N);
    Out.Write(Text.cpchar(), N - 1);
    Out.WriteBYTE(0);
}

void RenderTool::LoadData(BinStream &In) {
    const unsigned int Size = In.Size(), Pos = In.GetReadPos();
    // Guards the unsigned subtraction, which would wrap to a huge size if the read position lay
    // behind the end.
    const uint64_t Left = Size > Pos ? uint64_t(Size - Pos) : 0;
    if (Left < 4) {
        comms::cLog::Warning("Scene render settings: the chunk of %llu bytes holds no length; the settings stay",
                             static_cast<unsigned long long>(Left));
        return;
    }
    const uint32_t N = In.ReadDWORD();
    // Checked before the buffer is allocated, so a damaged length cannot ask for more memory than
    // the chunk has bytes. With 104 bytes left, N may be 1 to 100. Refusing 0 also keeps Text[N -
    // 1] valid.
    if (N == 0 || uint64_t(N) > Left - 4) {
        comms::cLog::Warning("Scene render settings: a text of %u bytes does not fit the chunk's %llu; the settings stay",
                             N, static_cast<unsigned long long>(Left - 4));
        return;
    }
    std::vector<char> Text(N);
    if (In.Read(Text.data(), N) != N || Text[N - 1] != 0) {
        comms::cLog::Warning("Scene render settings: the text is not closed by a zero byte; the settings stay");
        return;
    }
    xmlQuote Node;
    RenderParams Probe;
    ErrorPager Errors;
    // Node.Load gets a bare pointer without a length, which is why the closing zero was checked
    // first. The trial load goes into Probe, so a text that fails leaves RParam as it was.
    if (Node.Load(Text.data()) <= 0 || !Probe.Load(Node, &Probe, &Errors)) {
        comms::cLog::Warning("Scene render settings: the text does not parse; the settings stay");
        return;
    }
    // Members the text leaves out take their defaults, not the zeros reset_class gives.
    RenderParams Fresh;
    xmlQuote Defaults;
    Fresh.Save(Defaults, &Fresh);
    // From here on the old settings are gone. The defaults are loaded first and the scene's text
    // over them, so the order of the two Load calls decides which value wins.
    RParam.Lights.reset_class(&RParam.Lights);
    RParam.reset_class(&RParam);
    RParam.Load(Defaults, &RParam, &Errors);
    RParam.Load(Node, &RParam, &Errors);
    // The paths are checked after the load, when RParam holds the values that came from the scene;
    // a refused path becomes empty.
    ConfirmScenePath(RParam.RenderResult, "the render result");
    ConfirmScenePath(RParam.SequenceName, "the sequence name");
    AOR.Reset(true);
}

void InstallRenderTool() { BasicTool::InstallTool(&m_RenderTool, "RenderTool"); }
