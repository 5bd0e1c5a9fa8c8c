/*
 * Builds the list of library shaders with their preview images and renders the images that are
 * absent or out of date. GenerateShadersPreviews turns folders into shader names and hands each to
 * GenerateShaderPreview, which tries the list, then the files on disk, and renders as the last
 * resort. A render draws the preview object twice, first into a depth target and then with the
 * shader itself, which can read that target. The targets and the object are shared by all
 * previews, and PreviewStateGuard puts the borrowed globals back.
 */
#include "app/MC/render/ShaderLibrary.h"

#include "app/MC/render/SharpenRgbaImage.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RgbaImage.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cIO.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>

using comms::cLog;
using comms::cRender;
using comms::cStr;
using comms::cVec3;
using comms::cVec4;

ClassArray<ShaderPreviewStrct> ShPrevList;
int PreviewSize = 512;
int ShaderPreviewRT = -1, ShaderPreviewDB = -1, ShaderPreviewDP = -1;
StaticMesh *MCVSphere = nullptr;

namespace {

const char *const PreviewObject = "ToolsPresets/PreviewObject.obj";

// The globals a preview changes, put back by the destructor whatever path the render takes.
struct PreviewStateGuard {
    // The member initialisers take the snapshot, so the guard has to be constructed before the
    // first of these globals is changed.
    Rct VP = InitVP;
    Rct Viewport = IRS->GetViewPort();
    comms::cMat4 Matrix = *IRS->GetWorldViewProjTM();
    cVec3 Light = GlobalLightList[0];
    cVec4 Pen = GeneralPen::Color;
    float Ambient = AppOptions::LightAmbient;
    int State = VoxToolSettings::ShadersState;
    int Depth = DepthTexureID;
    comms::cViewer *Viewer = cRender::s_Viewer;

    ~PreviewStateGuard() {
        InitVP = VP;
        GlobalLightList[0] = Light;
        GeneralPen::Color = Pen;
        AppOptions::LightAmbient = Ambient;
        VoxToolSettings::ShadersState = State;
        DepthTexureID = Depth;
        IRS->SetWorldViewProjTM(Matrix);
        cRender::SetWorldMatrix(comms::cMat4::Identity);
        cRender::SetViewer(Viewer);
        // The viewport in force before the preview, not the preview square: a preview may
        // run between the frame's own viewport set-up and its drawing.
        IRS->SetViewPort(Viewport);
    }
};

// The preview camera: 550 units out along -x, a little above, looking at the origin.
void PlacePreviewViewer(comms::cViewer &V) {
    // The camera is set in two places, as the viewer and world matrix of cRender and as the
    // combined matrix of IRS, and the two must agree. The caller pushes the viewer's state
    // beforehand, since V may be the live viewer of the scene.
    const float S = float(PreviewSize);
    V.SetLookAtViewProjection(cVec3(-550.0f, 550.0f / 3.0f, 0.0f), cVec3::Zero, 10.0f, comms::cRect(0, 0, S, S), 0.1f,
                              2000.0f);
    IRS->SetViewPort(Rct{0, 0, S, S});
    cRender::SetViewer(&V);
    cRender::SetWorldMatrix(comms::cMat4::Identity);
    IRS->SetWorldViewProjTM(V.m_ViewProjection);
}

// Writes the render as a Side x Side image (after the intermediate sides in Steps), sharpened
// when asked, rows flipped once here and once more by SaveRgbaImage, so both files keep the
// target's row order.
bool WritePreview(const comms::cImage &Source, std::initializer_list<int> Steps, bool Sharpen, const char *Path) {
    // Works on a copy, because the conversion, resizing and flip change the image in place and the
    // caller makes both preview sizes from one render.
    comms::cImage Image(Source);
    if (!Image.ToFormat(comms::cFormat::Rgba8)) {
        return false;
    }
    for (int Side : Steps) {
        if (!Image.Resize(Side, Side)) {
            return false;
        }
    }
    if (Sharpen) {
        SharpenRgbaImage(Image);
    }
    return Image.Flip() && SaveRgbaImage(Image, Path);
}

// True when the small preview exists and the program was not changed after it. One stat a
// file gives both the kind and the time (the order of CompareFileChangeTimes: seconds, then
// the fraction), as the catalogue asks this of every library folder.
bool PreviewUpToDate(const char *Name) {
    const cStr Small = comms::cIO::ResolveReadPath(cStr::Format("Shaders/%s_64.tga", Name).ToCharPtr());
    const cStr Program = comms::cIO::ResolveReadPath(cStr::Format("Shaders/%s.glsl", Name).ToCharPtr());
    struct stat s, p;
    // A missing program also answers false, which sends the caller on to the compile step, where
    // the failure is reported.
    if (stat(Small.ToCharPtr(), &s) != 0 || !S_ISREG(s.st_mode) || stat(Program.ToCharPtr(), &p) != 0 ||
        !S_ISREG(p.st_mode)) {
        return false;
    }
    // The fraction counts only when the seconds are equal: an image of 100.5 s is older than a
    // program of 100.7 s. Equal times count as up to date.
    const bool Older = s.st_mtim.tv_sec != p.st_mtim.tv_sec ? s.st_mtim.tv_sec < p.st_mtim.tv_sec
                                                            : s.st_mtim.tv_nsec < p.st_mtim.tv_nsec;
    return !Older;
}

} // namespace

DString ShaderFolderOf(const char *ShaderName) {
    DString Folder;
    static const char Prefix[] = "Custom/", Suffix[] = "/mcubes";
    const size_t p = sizeof Prefix - 1, s = sizeof Suffix - 1;
    const size_t n = ShaderName != nullptr ? std::strlen(ShaderName) : 0;
    // The strict comparison demands at least one character between prefix and suffix. It also
    // keeps "Custom/mcubes", where both would claim the same slash, from matching and the length
    // below from wrapping.
    if (n > p + s && strncasecmp(ShaderName, Prefix, p) == 0 && strcasecmp(ShaderName + n - s, Suffix) == 0) {
        Folder.Assign(ShaderName + p);
        // "Custom/Gold/mcubes" has 18 characters; the prefix and the suffix take 7 each, so
        // "Gold/mcubes" is cut to 4, which leaves "Gold".
        Folder.Limit(int(n - p - s));
    }
    return Folder;
}

int FindShaderPreview(const char *Name) {
    if (Name == nullptr) {
        return -1;
    }
    for (int i = 0; i < ShPrevList.Count(); i++) {
        if (ShPrevList[i] != nullptr && strcasecmp(ShPrevList[i]->ShaderName.cpchar(), Name) == 0) {
            return i;
        }
    }
    return -1;
}

void InitShaderPreview() {
    if (ShaderPreviewRT == -1) {
        // Both colour targets have the same size because they take turns with the one depth
        // buffer, which is made for ShaderPreviewRT.
        ShaderPreviewDB = IRS->AddRenderTargetRGBA(PreviewSize, PreviewSize, true);
        ShaderPreviewRT = IRS->AddRenderTargetRGBA(PreviewSize, PreviewSize, true);
        ShaderPreviewDP = ShaderPreviewRT != -1 ? cRender::AddRenderDepth(ShaderPreviewRT) : -1;
    }
    if (MCVSphere == nullptr) {
        if (comms::cMeshConatainer *Mesh = comms::cMeshIO::LoadMesh(PreviewObject)) {
            MCVSphere = CreateStaticFromRawMeshMV(Mesh);
            // The raw mesh was needed just for building the static one and is owned here, so it is
            // freed at once.
            delete Mesh;
        }
    }
}

ShaderPreviewStrct *GenerateShaderPreview(const char *Name, bool Regenerate) {
    if (Name == nullptr || Name[0] == 0) {
        return nullptr;
    }
    InitShaderPreview();
    const int Found = FindShaderPreview(Name);
    // The cheap answers come first: an entry in the list costs no file access, and a current image
    // on disk costs no render. Regenerate skips both.
    if (!Regenerate) {
        if (Found != -1) {
            return ShPrevList[Found];
        }
        if (PreviewUpToDate(Name)) {
            ShaderPreviewStrct *e = new ShaderPreviewStrct;
            if (e == nullptr) {
                return nullptr;
            }
            e->ShaderName.Assign(Name);
            e->SmallPreview.Assign(cStr::Format("Shaders/%s_64.tga", Name).ToCharPtr());
            e->LargePreview.Assign(cStr::Format("Shaders/%s_256.tga", Name).ToCharPtr());
            e->PreviewTexture = IRS->GetTextureID(e->SmallPreview.cpchar(), false);
            ShPrevList.Add(e);
            return e;
        }
    }

    // 3.
    if (ShaderPreviewRT == -1 || ShaderPreviewDB == -1 || MCVSphere == nullptr) {
        cLog::Warning("Shader preview of \"%s\": no preview %s", Name,
                      MCVSphere == nullptr ? "object (ToolsPresets/PreviewObject.obj)" : "targets");
        return nullptr;
    }
    const int Program = IRS->GetShaderID(Name, comms::cVertex::PositionNormal::FormatID, "");
    if (Program == -1) {
        cLog::Warning("Shader preview of \"%s\": the program does not compile", Name);
        return nullptr;
    }

    // 4.
    ShaderPreviewStrct *e = Found != -1 ? ShPrevList[Found] : new ShaderPreviewStrct;
    if (e == nullptr) {
        return nullptr;
    }
    if (Found == -1) {
        ShPrevList.Add(e);
    }
    e->ShaderName.Assign(Name);

    {
        PreviewStateGuard Kept;
        comms::cViewer Own;
        // Without a current viewer a local one serves for the camera. The guard restores which
        // viewer is bound, while PushState and PopState keep the contents of that viewer; both are
        // needed.
        comms::cViewer *V = Kept.Viewer != nullptr ? Kept.Viewer : &Own;
        V->PushState();

        // 5. Depth pass.
        cRender::PushRenderTarget(&ShaderPreviewDB, 1, ShaderPreviewDP, nullptr, false);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 0), 1.0f);
        const float S = float(PreviewSize);
        InitVP = Rct{0, 0, S, S};
        VoxToolSettings::ShadersState = 0;
        // The light points along (-1, -1, 2) with a length of about 1. Fixed light, pen colour and
        // ambient value keep the user's current settings for these three out of the image.
        GlobalLightList[0] = cVec3(-0.40768138f, -0.40768138f, 0.81536275f);
        GeneralPen::Color = cVec4(0.6f, 0.6f, 0.6f, 1.0f);
        AppOptions::LightAmbient = 0.0f;
        PlacePreviewViewer(*V);
        // Static, so the cached program ID is kept from one preview to the next.
        static comms::cRenderCachedID DepthProgram;
        const int Depth = DepthProgram.Get(
            [] { return IRS->GetShaderID("mcubes_rt", comms::cVertex::PositionNormal::FormatID, ""); });
        MCVSphere->setShader(Depth);
        MCVSphere->render();
        cRender::PopRenderTarget();

        // 6. Colour pass.
        cRender::PushRenderTarget(&ShaderPreviewRT, 1, ShaderPreviewDP, nullptr, false);
        // The same camera as in the depth pass, so that a pixel of this target and the same pixel
        // of ShaderPreviewDB belong to the same spot of the object.
        PlacePreviewViewer(*V);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 0), 1.0f);
        // The colour pass reads the result of the first pass through this global, so the depth
        // target has to be finished and popped before.
        DepthTexureID = ShaderPreviewDB;
        MCVSphere->setShader(Program);
        {
            VoxShaderParams Params;
            Params.AssignShader(Name);
            Params.Activate();
            SetShaderDefaults(Program, 1.0f);
            // One pixel of the target in texture coordinates: 1 / 512 = 0.001953125 at the initial
            // PreviewSize. These values are set after SetShaderDefaults, so they are the last ones
            // written before the draw.
            IRS->SetShaderVar(Program, IRS->GetShaderVarID(Program, "du"), 1.0f / S);
            IRS->SetShaderVar(Program, IRS->GetShaderVarID(Program, "dv"), 1.0f / S);
            IRS->SetShaderVar(Program, IRS->GetShaderVarID(Program, "LightColor"), cVec4(1, 1, 1, 1));
            MCVSphere->render();
            Params.UnlinkShader();
        }
        // The preview object outlives this call and serves the other shaders too, so it is not
        // left tied to this program.
        MCVSphere->setShader(-1);
        cRender::PopRenderTarget();
        V->PopState();

        // 7. Images.
        e->LargePreview.Assign(cStr::Format("Shaders/%s_256.tga", Name).ToCharPtr());
        e->SmallPreview.Assign(cStr::Format("Shaders/%s_64.tga", Name).ToCharPtr());
        comms::cImage Render;
        // The large image is written first, and a failure stops the chain. PreviewUpToDate looks
        // at the small image alone, so a failed large image must not be followed by a fresh small
        // one. The entry is returned even when writing failed.
        if (!cRender::SaveRenderTarget(ShaderPreviewRT, &Render) ||
            !WritePreview(Render, {256}, false, e->LargePreview.cpchar()) ||
            !WritePreview(Render, {128, 64}, true, e->SmallPreview.cpchar())) {
            cLog::Warning("Shader preview of \"%s\" was not written", Name);
        }
    }

    // 9.
    e->PreviewTexture = IRS->GetTextureID(e->SmallPreview.cpchar(), false);
    // Textures are cached by name, so the first lookup may answer with the picture from before the
    // render. Deleting that texture and asking again loads the new file; the ID may differ, so it
    // is stored anew.
    if (Regenerate && e->PreviewTexture != -1) {
        IRS->DeleteTexture(e->PreviewTexture);
        e->PreviewTexture = IRS->GetTextureID(e->SmallPreview.cpchar(), false);
    }
    return e;
}

void GenerateShadersPreviews() {
    comms::cList<cStr> Folders;
    comms::cIO::SearchFolders("Shaders/Custom", &Folders);
    for (int i = 0; i < Folders.Count(); i++) {
        cStr Path = Folders[i];
        // The slashes are unified before the prefix is compared, since the test below knows just
        // the forward one.
        Path.Replace('\\', '/');
        if (std::strncmp(Path.ToCharPtr(), "Shaders/", 8) == 0) {
            // "Shaders/Custom/Gold" becomes "Custom/Gold" and then the shader name
            // "Custom/Gold/mcubes", because GenerateShaderPreview adds "Shaders/" itself when it
            // forms file names.
            Path.Remove(0, 8);
        }
        const cStr Name = cStr::Format("%s/mcubes", Path.ToCharPtr());
        if (!IsVoxShaderName(Name.ToCharPtr())) {
            cLog::Warning("Shader library folder \"%s\" has no usable name and is left out", Folders[i].ToCharPtr());
            continue;
        }
        // The result is not needed: a shader that fails has been logged and gets no entry, and the
        // loop goes on with the next folder.
        GenerateShaderPreview(Name.ToCharPtr(), false);
    }
}

void ReGenerateShadersPreviews() {
    // Emptying the list makes each shader pass the check of its files again. Since Regenerate
    // stays false, images that are still current are taken from disk and not rendered anew.
    ShPrevList.reset_class(&ShPrevList);
    GenerateShadersPreviews();
}
