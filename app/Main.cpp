#include "app/Main.h"

#include "app/MC/tools/DebugOverlay.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/shell/CommandLine.h"
#include "app/shell/Grid2D.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/SceneUnits.h"
#include "app/shell/SmallCommands.h"
#include "ClassEngine/Resfile.h"
#include "app/FolderRootMeshes.h"
#include "app/MainServices.h"
#include "app/MenuCommands.h"
#include "comms/core/cCoreHooks.h"
#include "app/StartUp.h"
#include "app/files/AppExchange.h"
#include "app/files/DragDrop.h"
#include "app/files/ExtPackages.h"
#include "app/files/FileCommands.h"
#include "app/MC/tools/VoxShellEntries.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/MC/render/AORenderer.h"
#include "app/MC/render/CameraTracker.h"
#include "app/MC/render/RenderTool.h"
#include "app/MC/render/TurnTables.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/painttools/AirBrush.h"
#include "app/painttools/ChangeColor.h"
#include "app/painttools/ChangeHeight.h"
#include "app/painttools/CloneTool.h"
#include "app/painttools/Eraser.h"
#include "app/painttools/PickTool.h"
#include "app/painttools/PlaneTool.h"
#include "app/painttools/SculptTool.h"
#include "app/painttools/Smudge.h"
#include "app/painttools/StdPen.h"
#include "app/painttools/TopoSymm.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/tools/SampleExtension.h"
#include "app/MC/tools/VoxBenchmarkRun.h"
#include "app/MC/tools/VoxLayerIO.h"
#include "app/core/Utils.h"
#include "app/layers/ModelPointsScope.h"
#include "app/mouse3d/MouseWorker3D.h"
#include "app/options/AppOptions.h"
#include "app/options/DocksLayout.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/files/MaterialLists.h"
#include "app/panels/Materials.h"
#include "app/panels/ToolPanels.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/BevelParam.h"
#include "app/retopo/RetopoTool.h"
#include "app/retopo/RetopoMerge.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UVMapper.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/retopo/UnWrapper.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/Background.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/MenuServices.h"
#include "app/shell/Navigation.h"
#include "app/shell/ShellServices.h"
#include "app/shell/PenInput.h"
#include "app/shell/Guides.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/ui/BaseWidget.h"
#include "app/export/InstallExport.h"
#include "app/InertHooks.h"
#include "app/files/ImagePlaneImport.h"
#include "app/files/ShapeMapImport.h"
#include "app/files/TexPreview.h"
#include "app/files/UV_Editor.h"
#include "app/options/NaviSystem.h"
#include "app/options/OptionServices.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/FileBrowser.h"
#include "app/ui/FolderRoot.h"
#include "app/ui/IntfWidget.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/scene/ImportDP.h"
#include "app/tools/InitAllTools.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/Progress.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolHooks.h"
#include "app/tools/ToolServices.h"
#include "app/ui/KeyState.h"
#include "app/ui/ScreenshotUpload.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiHooks.h"
#include "app/utils/Threader.h"
#include "app/core/BinStream.h"
#include "app/utils/MT_ChunksWriter.h"
#include "comms/core/cIO.h"
#include "comms/core/cMath.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "comms/main/cMacDialogs.h"
#include "comms/main/cMacMain.h"
#include "comms/models/cEngineCodecs.h"
#include "comms/models/cSpline.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/dialogs/cDialogWindow.h"
#include "comms/explorer/cClassExplorer.h"
#include "comms/settings/cSettings.h"
#include "comms/widgets/cFpsDisplay.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace comms;


namespace comms {

cImage cMain_OnDropImage;

namespace {

// Alt+Enter: the spine follows the setting at the next frame.
void ToggleFullScreen() {
    if (g_Settings != nullptr) {
        g_Settings->FullScreen = !g_Settings->FullScreen;
    }
}

int Register(cVertex::Format &Format) {
    const int ID = cRender::AddVertexFormat(Format);
    Format.Free();
    return ID;
}

// The voxel update's background redraw: the frame's background clipped to the dirty rectangle
// of the back buffer (application pixels, y upward; the buffer is YOffset taller than the view).
void VoxelBackground(const Rct &r, int YOffset) {
    const float BufferH = InitVP.h + float(YOffset);
    cRender::PushClipRect();
    cRender::SetClipRect(cRect(r.x, BufferH - (r.y + r.h), r.x + r.w, BufferH - r.y));
    cMain_Services::RenderBackground();
    cRender::PopClipRect();
}

// The log file lives beside the program, where the start-up removes the previous run's.
cStr LogFilePath() { return cIO::EnsureAbsolutePath("Log.txt"); }

} // namespace

void cMain_RegisterVertexFormats() {
    cVertex::Format Uvts;
    Uvts.Add("TexCoord", cVertexUsage::TexCoord, cVertexType::Float, 2);
    Uvts.Add("Color", cVertexUsage::Generic, cVertexType::UByte, 4);
    Uvts.Add("Specular", cVertexUsage::Generic, cVertexType::UByte, 4);
    VertexUVTS::FormatID = Register(Uvts);

    cVertex::Format Ts;
    Ts.Add("Pos", cVertexUsage::Position, cVertexType::Float, 3);
    Ts.Add("TexCoord", cVertexUsage::TexCoord, cVertexType::Float, 2);
    Ts.Add("Color", cVertexUsage::Generic, cVertexType::UByte, 4);
    Ts.Add("Specular", cVertexUsage::Generic, cVertexType::UByte, 4);
    VertexTS::FormatID = Register(Ts);

    cVertex::Format Pc;
    Pc.Add("Pos", cVertexUsage::Position, cVertexType::Float, 3);
    Pc.Add("Color", cVertexUsage::Generic, cVertexType::UByte, 4);
    VertexPC::FormatID = Register(Pc);

    cVertex::Format Tbn;
    Tbn.Add("Pos", cVertexUsage::Position, cVertexType::Float, 3);
    Tbn.Add("TexCoord", cVertexUsage::TexCoord, cVertexType::Float, 2);
    Tbn.Add("N", cVertexUsage::Generic, cVertexType::UByte, 4);
    Tbn.Add("T", cVertexUsage::Generic, cVertexType::UByte, 4);
    Tbn.Add("B", cVertexUsage::Generic, cVertexType::UByte, 4);
    VertexTBN::FormatID = Register(Tbn);
}

void cMain_CreateFreeViewer() {
    cFreeViewer::CtorArgs Args;
    Args.Viewer.ZNear *= 10.0f;
    Args.HomeDist = 1000.0f;
    Args.HomeOrthoScale = 1.0f;
    cFreeViewer *Viewer = new cFreeViewer(Args);
    if (cWidgets::AddWidget(Viewer, 2) < 0) {
        cLog::Warning("The free viewer found no place on its widget layer");
        delete Viewer;
        return;
    }
    Viewer->m_State.InfiniteFarPlane = true;
    Viewer->Update();
    Viewer->Home();
    Viewer->m_State.FovDeg = 50.0f;
    Viewer->Update();
    Viewer->m_DollySpeed = 2.4f;
    cRender::SetViewer(Viewer);
}

void cMain_OnPreInit() {
    cLog::EnableAutoSaveToFile(true, LogFilePath().ToCharPtr());
    cSettings_Init();
    ::InitWinCodes();
}

void cMain_OnInit() {
    cTimer::Acquire();
    cMath::Randomize(0xFFFFFFFFu);
    RegisterImageCodecs();
    RegisterEngineCodecs();
    MT_ChunksWriter::Install();
    cMain_Services::InitAllTools();
    cMain_SetupDataFolder();
    // The work folder is known from here on: the per-user folder is fixed by its first use,
    // and the binary streams' temporary file lives there.
    SetTempFileFolder(GetSafeUserFolder(""));

    // The file starts afresh on every run; this run's lines so far go into the new one, so
    // that the start-up (device report included) is on record.
    const cStr LogPath = LogFilePath();
    cIO::RemoveFile("Log.txt");
    cLog::SaveToFile(LogPath.ToCharPtr());

    cMain_CreateFreeViewer();
    cTheme::Init();
    ::RegisterInterfaceWidget();
    cMain_RegisterVertexFormats();
    ::InitShaders();
    // Start-up is done: say what it left inert ("-hooks" names each).
    cMain_LogInertHooks(cMain_ListInertHooks);
}

void cMain_OnRender(const cRect &Rect) {
    if (IgnoreRender) {
        return;
    }
    ExProcessOutOfMemory();
    ::GlobalProcessWidgets();
    cTimer::Acquire();
    cRender::BeginFrame();
    if (cViewer *Viewer = cRender::s_Viewer) {
        Viewer->m_State.Viewport = Rect;
        Viewer->Update();
        cRender::SetViewer(Viewer);
    }
    cInput::Acquire();
    cMain_Services::RenderBackground();
    cWidgets::HandleInputEvents();

    // Looked up again after a backend restart: the old backend's ids name other states.
    static cRenderCachedID DepthState, BlendState;
    const int DepthStateID = DepthState.Get([] { return cRender::GetDepthStateID(true, true, cDepthFunc::LessEqual); });
    const int BlendStateID = BlendState.Get([] {
        return cRender::GetBlendStateID(cBlendFactor::SrcAlpha, cBlendFactor::InvSrcAlpha, cBlendMode::Add, 0xF);
    });
    cRender::SetDepthState(DepthStateID);
    cRender::SetBlendState(BlendStateID);
    cRender::SetCullMode(cCullMode::None);
    if (cMain_Services::ShowGrid()) {
        cMain_Services::DrawGrid();
    }
    cRender::SetWireframe(cSettings_Wireframe());
    cMain_Services::RenderWidgets(0);
    cRender::SetWireframe(false);

    ::SetupVPTM();
    ::ProcessNavy();
    cMain_Services::TestObj();

    cRender::Clear(false, true, cColor(0.63f, 0.63f, 0.63f, 1.0f), 1.0f);
    cMain_Services::RenderWidgets(1);
    cRender::SetDepthState(-1);
    for (int Layer = 2; Layer <= 4; Layer++) {
        cMain_Services::RenderWidgets(Layer);
    }
    cRender::SetDepthState(DepthStateID);
    cRender::SetBlendState(BlendStateID);
    cRender::EndFrame();
    ntot = 0;
}

bool cMain_OnClose() { return !cMain_Services::OnExit(); }

void cMain_OnDrop(const char *Path) {
    cStr Name;
    if (Path == nullptr) {
        // The clock moves once per frame: drops within one frame would share a name.
        static int LastStamp = -1;
        int Stamp = (int)cTimer::GetTimeMs();
        if (Stamp <= LastStamp) {
            Stamp = LastStamp + 1;
        }
        LastStamp = Stamp;
        Name = cStr::Format("Temp/tmpimage%d.tga", Stamp);
        // A failed save still passes the name on, as the application reports the missing file.
        if (!cMain_Services::SaveImage(Name.ToCharPtr(), cMain_OnDropImage)) {
            cLog::Warning("The dropped image could not be saved as \"%s\"", Name.ToCharPtr());
        }
        cMain_OnDropImage.Free();
        Path = Name.ToCharPtr();
    }
    cMain_Services::Widgets_OnDropFile(Path);
}

void cMain_OnDropURL(const char *Text) { cMain_Services::Interface_OnUrl(Text); }

bool cMain_OnDownloadProgress(int Bytes) { return cMain_Services::Interface_OnDownload(Bytes); }

void cMain_OnCrash() {
    if (IgnoreCrash) {
        return;
    }
    cLog::Message("Crash occured. Trying to save object...");
    cMain_Services::AutoBackup();
}

void cMain_OnFree() {
    cMain_Services::SaveSettingsOnExit();
    // Files still queued for the background writer are finished before the program ends.
    MT_ChunksWriter::EndAll();
    // Widgets may hold render resources: they go while the renderer is still up.
    cWidgets::FreeAll();
}

void cMain_OnPostFree() {
    // Events that arrived after the last frame.
    cInput::FreeEvents();
}

bool cMain_OnSetInitialWindowSize(int *Left, int *Top, int *Right, int *Bottom) {
    FILE *File = OpenFILE(GetSafeUserFolder("window.txt"), "r");
    if (File == nullptr) {
        return false;
    }
    int *Targets[4] = {Left, Top, Right, Bottom};
    int Read = 0;
    int Flag = 0;
    for (; Read < 5; Read++) {
        int Value = 0;
        if (fscanf(File, "%d", &Value) != 1) {
            break;
        }
        if (Read < 4) {
            *Targets[Read] = Value;
        } else {
            Flag = Value;
        }
    }
    CloseFILE(File);
    if (Flag != 0) {
        *Bottom = -*Bottom;
    }
    return Read >= 4 && *Left < *Right && *Top < *Bottom;
}

} // namespace comms

cStr cMain_GetUserFolder() { return cIO::GetUserFolder(); }

cStr cMain_FindDataFolder() {
    const char *Env = getenv("PELM_FILES_PATH");
    if (Env != nullptr && Env[0] != '\0') {
        return cStr(Env);
    }
    cStr Folder;
    const unsigned int File = RReset("pelm_data_path.txt");
    if (File == (unsigned int)-1) {
        return Folder;
    }
    char Buffer[512];
    int Size = RFileSize(File);
    if (Size < 0) {
        Size = 0;
    }
    const unsigned int Count = RBlockRead(File, Buffer, (unsigned int)(Size < 511 ? Size : 511));
    RClose(File);
    Buffer[Count] = '\0';
    Folder = Buffer;
    // The file is usually written by an editor that ends the line; the break is no part of
    // the folder's name.
    Folder.TrimEnd("\r\n");
    return Folder;
}

void cMain_SetupDataFolder() {
    const cStr Folder = cMain_FindDataFolder();
    if (!Folder.IsEmpty()) {
        cIO::SetDefaultSourceWriteFolder(Folder.ToCharPtr());
        return;
    }
    cMain_WorkPath = cMain_GetUserFolder();
    cMain_WorkPath.Append("/PelmoraV3");
    cIO::SetDefaultSourceWriteFolder(cMain_WorkPath.ToCharPtr());
}

void cMain_InstallHooks() {
    cMacMain_Hooks::OnPreInit = comms::cMain_OnPreInit;
    cMacMain_Hooks::OnInit = comms::cMain_OnInit;
    cMacMain_Hooks::OnRender = comms::cMain_OnRender;
    cMacMain_Hooks::OnClose = comms::cMain_OnClose;
    cMacMain_Hooks::OnCrash = comms::cMain_OnCrash;
    cMacMain_Hooks::OnFree = comms::cMain_OnFree;
    cMacMain_Hooks::OnPostFree = comms::cMain_OnPostFree;
    cMacMain_Hooks::OnDrop = comms::cMain_OnDrop;
    cMacMain_Hooks::OnDropURL = comms::cMain_OnDropURL;
    cMacMain_Hooks::OnDownloadProgress = comms::cMain_OnDownloadProgress;
    cMacMain_Hooks::DropImage = &comms::cMain_OnDropImage;
    cMain_Services::RenderWidgets = comms::cWidgets::Render;
    cVoxel_Services::RenderBackground = comms::VoxelBackground;
    // The curve export's formats.
    cVoxToolApp_Services::AddCodecsStringExport = ::AddCodecsStringExport;
    // The cache proxies follow the option the menu sets.
    cVoxelCache_Services::CachingMethod = [] { return int(AppOptions::CachingMethod); };
    AORenderer_InstallHooks();
    // The paint mesh's shaders take the voxel renderer's light colour and shadow map.
    cMeshDraw_Services::LightColor = [] { return VolumeObject::LightColor; };
    cMeshDraw_Services::ShadowTM = [] { return ShdTransform; };
    cMeshDraw_Services::ShadowTexture = [] { return ShadowTextureID; };
    cVoxel_Services::RequestInterfaceRebuild = [] { PenInterface::NeedRecreate = true; };
    // Voxel merges use the configured processor count; their debug keys read the key state.
    cVoxel_Services::NumProcessors = Threader::GetProcessorCount;
    cVoxel_Services::KeyDown = [](int Code) { return _KEY(Code) != 0; };
    // The tool framework: its registry and install steps, progress box and projections.
    Tools_InstallHooks();
    // The pen's values for the paint mesh.
    Pen_InstallHooks();
    cMain_Services::InitAllTools = ::InitAllTools;
    ToolInstallSteps[FindToolInstallStep("InstallVoxSculptTool")].Install = InstallVoxSculptTool;
    ToolInstallSteps[FindToolInstallStep("InstallRenderTool")].Install = InstallRenderTool;
    // The Help menu's turntable lines open the turntable wizards.
    {
        using MC = MenuCommand;
        auto &T = cMenu_Services::Commands;
        // The voxel entries of the File menu's Export submenu.
        T[int(MC::ExportScene)] = [](intptr_t, intptr_t) { return m_VoxelSculptTool.ExportScene(), true; };
        T[int(MC::ExportObject)] = [](intptr_t, intptr_t) { return m_VoxelSculptTool.ExportObject(), true; };
        T[int(MC::ExportDenseQuads)] = [](intptr_t, intptr_t) { return m_VoxelSculptTool.ExportDenseQuads(), true; };
        T[int(MC::ExportPatternForMerge)] = [](intptr_t, intptr_t) {
            return m_VoxelSculptTool.ExportPatternForMerge(), true;
        };
        T[int(MC::RenderTurnableScr)] = [](intptr_t, intptr_t) {
            RenderTurnableScr();
            return true;
        };
        T[int(MC::UploadTurnable)] = [](intptr_t, intptr_t) {
            UploadTurnable();
            return true;
        };
        T[int(MC::UploadTurnableYouTube)] = [](intptr_t Service, intptr_t) {
            UploadTurnableYouTube(int(Service));
            return true;
        };
    }
    ToolInstallSteps[FindToolInstallStep("InstallStdPenTool")].Install = InstallStdPenTool;
    ToolInstallSteps[FindToolInstallStep("InstallAirbrushTool")].Install = InstallAirbrushTool;
    ToolInstallSteps[FindToolInstallStep("InstallChangeColorTool")].Install = InstallChangeColorTool;
    ToolInstallSteps[FindToolInstallStep("InstallChangeHeightTool")].Install = InstallChangeHeightTool;
    ToolInstallSteps[FindToolInstallStep("InstallEraserTool")].Install = InstallEraserTool;
    ToolInstallSteps[FindToolInstallStep("InstallSculptTool")].Install = InstallSculptTool;
    // The undo store's stored selections and freeze changes reach the sculpt pool.
    SculptTool_InstallHooks();
    ToolInstallSteps[FindToolInstallStep("InstallTopoSymmTool")].Install = InstallTopoSymmTool;
    ToolInstallSteps[FindToolInstallStep("InstallPickTool")].Install = InstallPickTool;
    ToolInstallSteps[FindToolInstallStep("InstallPlaneTool")].Install = InstallPlaneTool;
    ToolInstallSteps[FindToolInstallStep("InstallCloneTool")].Install = InstallCloneTool;
    ToolInstallSteps[FindToolInstallStep("InstallSmudgeTool")].Install = InstallSmudgeTool;
    ToolInstallSteps[FindToolInstallStep("InstallUV_map_Tool")].Install = InstallUV_map_Tool;
    ToolInstallSteps[FindToolInstallStep("InstallRetopoTool")].Install = InstallRetopoTool;
    // The map writers and readers behind the file commands.
    InstallExportServices();
    // Deleted face groups and new imports empty the UV room's mesh.
    cFaceDeletion_Services::ClearUVMesh = ClearUVMesh;
    ImportDP_Services::ClearUVPreview = ClearUVPreview;
    // The pen kernels' dependence weighting, its reset after a stroke and the pen's eraser end.
    PaintTools_InstallHooks();
    // The stroke's topological mirror copy and the mesh's clearing of the transfer matrices.
    TopoSymm_InstallHooks();
    // The frame-sequence render reaches the standard pen's camera shortcuts; an activated
    // shortcut sets the camera button's projection.
    cTool_Services::SetOrthoCamera = [](bool Ortho) { PenInterface::isOrthoCamera = Ortho; };
    cVoxel_Services::ShowProgress = ShowProgressNoCaption;
    cVoxel_Services::WorldToScreenSpace = ::WorldToScreenSpace;
    cVoxel_Services::ToolActive = VoxelToolActive;
    // The stroke trajectory turns its dabs into the current voxel object's space.
    cTool_Services::HaveCurVObj = [] { return CurVObj != nullptr; };
    cTool_Services::CurVObjScale = [] { return CurVObj != nullptr ? CurVObj->Scale : 1.0f; };
    cTool_Services::CurVObjPointInv = [](const comms::cVec3 &p) {
        return CurVObj != nullptr ? CurVObj->TransformPtInv(p) : p;
    };
    cTool_Services::CurVObjTransformNrmInv = [](const comms::cVec3 &v) {
        return CurVObj != nullptr ? CurVObj->TransformNrmInv(v) : comms::cVec3::Normalize(v);
    };
    // A stamp redrawn from scratch puts the voxel object back as well.
    cTool_Services::RestoreCurVObjFromBackup = [] {
        if (CurVObj != nullptr) {
            CurVObj->RestoreFromBackup();
        }
    };
    // The paint mesh's projections may stop on voxel surfaces.
    VoxelPick_InstallHooks();
    // The layer tree answers the voxel engine's questions about layers.
    VoxTree_InstallHooks();
    // Its rows' drop and controls are the tool's layer panel.
    VoxTreePanel_InstallHooks();
    // The start screen, the model picker and the panels reach the voxel tool through these.
    VoxShellEntries_InstallHooks();
    // Layer import and export, the surface smoothing command and the benchmark run.
    SampleExtension_InstallHooks();
    cVoxLayerIO_Ops::LoadObjectDialog = PenInterface::LoadObjectDialog;
    AppExchange_Services::ImportMergeProfile = [](const char *Path) { PenInterface::ImportMergeProfile(Path); };
    AppExchange_Services::ImportCurveProfile = [](const char *Path) { PenInterface::ImportCurveProfile(Path); };
    cShell_Services::ProcessMCAutomate = ProcessMCAutomate;
    cVoxBench_Ops::DrawResult = [](const char *Text) {
        if (comms::g_Settings != nullptr) {
            comms::g_Settings->FullScreen = true;
        }
        ::rsRestoreShader();
        DrawText(20, 20, 0xFFFFFFFFu, Text);
        FlushText();
    };
    cVoxBench_Ops::HideInterface = [] { HideInterface = true; };
    cVoxBench_Ops::ShowInterface = [] { HideInterface = false; };
    cVoxBench_Ops::ClearScene = [] {
        PMS.Clear(false);
        PenInterface::NeedRecreate = true;
    };
    VolumeUndo_InstallHooks();
    // Voxel objects keep their shader bindings in the scene; a shader texture is chosen in the
    // open dialog with the remembered folders of the panels.
    VoxShaderParams_InstallHooks();
    cVoxel_Services::ShowFileDialog = [](BasicFileDialog &Dialog) { return Dialog.Show(); };
    // The shell's per-frame routine: the application's work of every frame.
    cMain_Services::TestObj = [] { TestObj(); };
    Shell_InstallHooks();
    // The navigation drags run before the frame routine; the background fills the whole
    // viewport (the clear colour until the first frame has set the viewport up).
    Navigation_InstallHooks();
    cMain_Services::RenderBackground = [] {
        if (InitVP.w > 0 && InitVP.h > 0) {
            RenderBackground(InitVP);
        } else {
            cRender::Clear(true, false, cColor(0.63f, 0.63f, 0.63f, 1.0f), 1.0f);
        }
    };
    // The widget layers find the interface's roots, menu bar and special hints.
    PenInterface_InstallHooks();
    IRS_InstallHooks();
    AppUi_InstallHooks();
    PlatformShims_InstallHooks();
    cMacDialogs_InstallHooks();
    UndoMaster_InstallHooks();
    PaintMeshUndo_InstallHooks();
    RetopoUndo_InstallHooks();
    UVTweak_InstallHooks();
    // An import whose UV islands overlap repacks them.
    MeshImport_Services::CreateLSCM_clusters = [](PolyMesh *Mesh) { Wrapper::CreateLSCM_clusters(Mesh, false); };
    // The island outline's flattener, the full unwrap of imports and the UV-set import's write-back.
    UVMapper_InstallHooks();
    RetopoMerge_InstallHooks();
    // The bevel, crease-angle and per-pixel merge records of the retopology boxes.
    ParamRecords_Init();
    // The UV view: the UV tool's mapping and window, the handle and rectangle of the tool
    // framework, the navigation's pan and zoom over the view.
    UVPreview_InstallHooks();
    SceneFile_InstallHooks();
    // The options keep recent files, folder, slider and window states and the hotkeys; the
    // layers below reach them through these hooks.
    AppOptions_InstallHooks();
    // The options' dock layouts: restored when the interface is built, keyed in every frame.
    cInterface_Services::RestoreLayout = RestoreLayout;
    // The interface's build checks once that the work folder takes files.
    cInterface_Services::TestFileAccess = ::TestFileAccess;
    cShell_Services::TestLayoutStoring = TestLayoutStoring;
    // After a fault the frame cannot be trusted: the crash save draws no progress box. Running
    // out of memory keeps the work the same way.
    cMain_Services::AutoBackup = [] {
        InPoorState = true;
        AutoBackup();
    };
    // The file commands: the scene and import commands, the dialog step of every file
    // command, the import dialogs and the save offered when memory runs out.
    Panels_InstallHooks();
    FileCommands_InstallHooks();
    // Dropped files and addresses, and the exchange folder shared with other applications.
    DragDrop_InstallHooks();
    AppExchange_InstallHooks();
    cMain_Services::Interface_OnUrl = Interface_OnUrl;
    cMain_Services::Interface_OnDownload = Interface_OnDownload;
    // Extension packages and the migration master of the File and Help menus.
    ExtPackages_InstallHooks();
    // The imports that build a mesh from pictures.
    ImagePlaneImport_Install();
    ShapeMapImport_Install();
    MenuCommands_InstallHooks();
    // The File menu's retopology import and export.
    RetopoCommands_InstallHooks();
    // Navigation schemes take the keys and buttons no widget took; they steer the texture
    // preview and read the shell's camera switch, projection choice and tool strip.
    NaviSystem_InstallHooks();
    TexPreview_InstallHooks();
    NaviServices::OrthoCamera = [] { return PenInterface::isOrthoCamera; };
    NaviServices::MtlNavyType = [] { return PenInterface::MtlNavyType; };
    // The material texture panel and the texture preview share one extended flag; the list's
    // editor is the file commands' material box.
    cTool_Services::ExtendedMtlOp = [] { return &PenInterface::ExtendedMtlOp; };
    cMtlList_Hooks::EditMaterial = EditMaterialProperties;
    NaviServices::LeftToolsetWidth = [] { return PenInterface::LeftToolsetWidth; };
    NaviServices::SetWorldCenter = [](const comms::cVec3 &c) { WorldCenter = c; };
    NaviServices::SetPrevRadius = [](float r) { PrevPR = r; };
    cPanel_Hooks::TweakStartPick = []() -> const SurfacePick * {
        return AppOptions::Navi.IsNavi() ? &AppOptions::Navi.StartPick : nullptr;
    };
    cMain_Services::OnExit = onexit;
    cMain_Services::SaveSettingsOnExit = SaveSettingsOnExit;
    cAutosave_Services::SetIgnoreCrash = [](bool Ignore) { IgnoreCrash = Ignore; };
    // Quitting waits while an offline render runs.
    cAutosave_Services::InRender = [] { return InRender; };
    cFreeViewer_Settings::ControlViewerWithGamepad = [] {
        return comms::g_Settings != nullptr && comms::g_Settings->ControlViewerWithGamepad;
    };
    FolderRootHooks::IsMeshFile = FolderRoot_IsMeshFile;
    ButtonManagerHooks::AddCodecsStringImport = ::AddCodecsStringImport;
    comms::cDialogWindow_Install();
    // The browser replaces the minimal list as the open and save dialogs.
    FileBrowser_InstallHooks();
    comms::cClassExplorer::InstallHooks();
    comms::cSpline_InstallHooks();
    comms::cSettings_Services::ToggleClassExplorer = comms::cClassExplorer::ToggleClassExplorer;
    comms::cSettings_Services::AddObject = [](const char *Name, comms::cClass *Object, const char *File) {
        comms::cClassExplorer::AddObject(Name, Object, File);
        return true;
    };
    comms::cSettings_Services::RemoveObject = comms::cClassExplorer::RemoveObject;
    DrawHelpers_Services::LightDirection = [] { return GlobalLightList[0]; };
    cMain_Services::ShowGrid = comms::cSettings_ShowGrid;
    cMacMain_Services::GetFullScreenSetting = comms::cSettings_FullScreen;
    IntfHooks::ToggleFullScreen = ToggleFullScreen;
    IntfHooks::UploadScreenshotProcess = ::UploadScreenshotProcess;
    cMain_Services::Widgets_OnDropFile = ::Widgets_OnDropFile;
    comms::cSettings_Services::NewFpsDisplay = [](int Corner, int x, int y) -> comms::cWidget * {
        return new comms::cFpsDisplay(Corner, (float)x, (float)y);
    };
}

void cMain_InstallProgramHooks() {
    // The first frame builds the whole interface.
    ShellSteps::CreatePenInterface = PenInterface::CreatePenInterface;
    // The start screen opens for an empty scene and closes with a cleared paint mesh or a file
    // from the command line.
    cInterface_Services::CreateThumbnails = PenInterface::CreateThumbnails;
    cPaintMesh_Services::CloseThumbnails = PenInterface::CloseThumbnails;
    cCommandLine_Services::CloseThumbnails = PenInterface::CloseThumbnails;
    // Keys, the wheel and the pages bar; tests of the interface record these.
    Hotkeys_InstallHooks();
    // The command line, the crash-backup question and the autosave of the frame.
    Startup_InstallSteps();
    // The frame's input becomes pen state and strokes.
    PenInput_InstallSteps();
    // The debug overlay: the voxel engine adds to it, the frame draws it.
    DebugOverlay_InstallHooks();
    ShellSteps::DrawDbgPoints = DrawDbgPoints;
    // The warning banner for the tools and the voxel engine, faded by its own callback; the
    // statistics line and the 3D guides the frame draws.
    Guides_InstallHooks();
    // Cursor snapping to the 2D grid, the 3D grid and base-mesh vertices; the grid navigator.
    Grid2D_InstallHooks();
    // Undo and redo from the menus; the units boxes of the voxel menu.
    SmallCommands_InstallHooks();
    SceneUnits_InstallHooks();
}
