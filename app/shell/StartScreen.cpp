// The start screen: three ways to begin with a row of sample thumbnails each, the link to the
// last scene, the switch that turns the screen off and the interface themes.
#include "app/shell/StartScreen.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/prims/PrimSettings.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/FileLists.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "comms/core/cStr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Texture ids per row, in the order of SsFolders. CreateThumbnails appends them, SelectThumbnail
// indexes them with the number taken from a click code, and CloseThumbnails deletes the textures
// and empties the lists.
DynArray<int> PenInterface::Thumbs[3];

namespace {

// The position in this array is the row number used throughout: it also picks the base in
// SsCodeBase, the list in Thumbs and the TOOL_HDR and TOOL_DESCR texts, so the orders must stay in
// step.
const char *const SsFolders[3] = {"Textures\\VoxThumbs\\", "Textures\\DPThumbs\\", "Textures\\PThumbs\\"};
// A click code is the row's base plus the thumbnail's index: the third thumbnail gives 202, 102 or
// 2. With at most MaxThumbnails per row the ranges cannot meet, and SelectThumbnail gets the row
// back by comparing with 200 and 100.
const int SsCodeBase[3] = {200, 100, 0};

template <class F, class... A> wpcallback<PenInterface> *SsCall(F Function, A... Args) {
    return new wpcallback<PenInterface>(PenInterface::instance(), Function, Args...);
}

void SsPlace(BaseWidget *w, float x, float y, float Width, float Height) {
    w->X = x, w->Y = y, w->Width = Width, w->Height = Height;
    w->Flags |= WidgetVisible;
}

bool SsReadable(const char *Path) {
    std::FILE *f = std::fopen(Path, "rb");
    if (f == nullptr) {
        return false;
    }
    std::fclose(f);
    return true;
}

// Both texts are lowered first, so "Scene.PMB" matches ".pmb". The part may stand anywhere in the
// text.
bool SsContainsNoCase(const char *s, const char *Part) {
    std::string a(s), b(Part);
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    return a.find(b) != std::string::npos;
}

// The newest recent ".pmb" when it can still be opened; empty otherwise.
std::string SsLastScene() {
    ClassArray<_str> &r = AppOptions::RecentFiles;
    // Entries are walked from the end because the newest stands last. The first match decides: if
    // that file cannot be opened the result is empty, and older scenes are not tried.
    for (int i = r.Count() - 1; i >= 0; i--) {
        const char *p = r[i] != nullptr ? r[i]->cpchar() : nullptr;
        if (p != nullptr && SsContainsNoCase(p, ".pmb")) {
            return SsReadable(p) ? std::string(p) : std::string();
        }
    }
    return {};
}

// Cuts after the last slash of either kind, then at the last dot if asked:
// "Textures\\PThumbs\\a.b.dds" gives "a.b". A null path gives an empty name.
std::string SsBaseName(const char *Path, bool DropExtension) {
    std::string s(Path != nullptr ? Path : "");
    const size_t Slash = s.find_last_of("/\\");
    if (Slash != std::string::npos) {
        s = s.substr(Slash + 1);
    }
    if (DropExtension) {
        const size_t Dot = s.find_last_of('.');
        if (Dot != std::string::npos) {
            s = s.substr(0, Dot);
        }
    }
    return s;
}

} // namespace

Rct ThumbnailRect(int i, int Count) {
    const int n = Count > 0 ? std::min(Count, MaxThumbnails) : 3;
    // The width is the difference of two rounded edges, so neighbours meet without gaps and the
    // last one ends at 768. With seven thumbnails, number 0 spans 0 to 109 and number 1 spans 109
    // to 219, which makes them 109 and 110 wide.
    const int x = 768 * i / n;
    return Rct{float(x), 2, float(768 * (i + 1) / n - x), float(768 / n)};
}

int ThumbnailRowHeight(int Count) { return 768 / (Count > 0 ? std::min(Count, MaxThumbnails) : 3); }

// Builds the start window hidden, in this order: three headings with descriptions, three thumbnail
// rows, then the bottom line with the switch, the link and the themes. The bottom line comes last
// because its position depends on the description height and the last row's count.
void PenInterface::CreateThumbnails() {
    if (!AppOptions::ShowThumbs || Root == nullptr) {
        return;
    }
    TmbErased = false;
    const Rct vp = IRS->GetViewPort();
    // The window is 777 wide, so in a smaller viewport nothing is built.
    if (vp.w < 850 || vp.h < 500) {
        return;
    }
    // Win starts hidden, so its showing is driven from this separate visible child of Root, whose
    // draw callback is given Win.
    BaseWidget *Shows = new BaseWidget;
    Shows->Flags |= WidgetVisible;
    Root->AddSubWidget(Shows);
    const int W = 777;
    // Only a first value for placing the window. The real height is known after the rows are
    // filled, and Win->Y is corrected at the end.
    int H = 265;
    BaseWidget *Win = CreatePopUpWindow("!SELECT_TOOL", "SELECT_TOOL",
                                        Rct{float(int((vp.w - 777) * 0.5f) - int(Root->X)),
                                            float(int((vp.h - 265) * 0.5f)), float(W), float(H)},
                                        false, 0, 0, 0, 0, false, false, false);
    Win->Flags &= ~uint32_t(WidgetVisible);
    // Opened as a standing window, so held open: SetVisibleTmsFont shows only such a window,
    // and without the mark the start screen never appeared.
    Win->Flags2 |= WidgetPinned;
    Shows->AddCallback(WM_Draw, SsCall(&PenInterface::SetVisibleTmsFont, intptr_t(Win)), false);

    FrameWidget *Descr[3] = {};
    int D = 0;
    char Key[32];
    for (int k = 0; k < 3; k++) {
        TextWidget *Head = new TextWidget;
        std::snprintf(Key, sizeof Key, "TOOL_HDR%d", k);
        Head->Text.Assign(TextManager::GetText(Key));
        SsPlace(Head, float(3 + 256 * k), 4, 256, 20);
        Win->AddSubWidget(Head);
        FrameWidget *f = new FrameWidget;
        std::snprintf(Key, sizeof Key, "TOOL_DESCR%d", k);
        f->Text.Assign(TextManager::GetText(Key));
        SsPlace(f, float(11 + 256 * k), 32, 248, 0);
        f->Align = 0;
        f->VAlign = 0;
        f->WrapWidth = 240;
        f->TextColor = AppOptions::FontColor;
        f->Color = 0x01000000u;
        f->HoverColor = 0x20FFFFFFu;
        f->HighlightStyle = 0;
        f->AddCallback(WM_Draw, SsCall(&PenInterface::CheckCurrTmMode, k), false);
        int Width = 240;
        // D ends as the largest result of the three texts, so all descriptions get one height and
        // the rows below them start at the same line.
        D = std::max(D, DrawMultilineText(0, 0, f->Text.cpchar(), 12, 0, Width, 10000, 0, false));
        Win->AddSubWidget(f);
        Descr[k] = f;
    }
    int Counts[3] = {};
    for (int r = 0; r < 3; r++) {
        Descr[r]->Height = float(D + 5);
        BaseWidget *Row = new FrameWidget;
        SsPlace(Row, 4, float(D + 40), 768, float(ThumbnailRowHeight(r == 0 ? 3 : Counts[r - 1])));
        Row->Color = 0;
        Win->AddSubWidget(Row);
        Descr[r]->AddCallback(WM_Draw, SsCall(&PenInterface::SetVisibleTms, r, intptr_t(Row)), false);
        ClassArray<_str> Files;
        // The sorted order has a meaning for the first row: SelectThumbnail chooses its voxel
        // action by index alone, so adding or renaming a file there shifts which picture starts
        // which action.
        CreateSortedFileList(SsFolders[r], "*.dds", Files);
        const int n = std::min(Files.Count(), MaxThumbnails);
        Counts[r] = n;
        for (int i = 0; i < n; i++) {
            const std::string Path = std::string(SsFolders[r]) + SsBaseName(Files[i]->cpchar(), false);
            const int Tex = IRS->GetTextureID(Path.c_str(), true);
            Thumbs[r].Add(Tex);
            DrawTexRect *t = new DrawTexRect(Tex, 0, 1, 1);
            const Rct p = ThumbnailRect(i, n);
            SsPlace(t, p.x, p.y, p.w, p.h);
            t->AddCallback(WM_Draw, SsCall(&PenInterface::ShowMouseOver, int(0xFFFFFFFFu), int(0xFFC0C0C0u)), false);
            t->AddCallback(WM_LeftDown, SsCall(&PenInterface::SelectThumbnail, SsCodeBase[r] + i), false);
            Row->AddSubWidget(t);
        }
    }
    // With D = 60 and three thumbnails in the last row, H is 256 + 60 + 49 = 365 here. The 15 and
    // 8 added below make it 388, the switch ends at y = 368, and the window finally moves up by
    // (388 - 292) / 2 = 48.
    H = ThumbnailRowHeight(Counts[2]) + D + 49;
    TextWidget *Check = new TextWidget;
    Check->Text.Assign(TextManager::GetText("ShowOnStratup"));
    // The switch works on the option itself, which the test at the top of CreateThumbnails reads
    // the next time.
    Check->CheckValue = &AppOptions::ShowThumbs;
    Check->Align = 0;
    SsPlace(Check, 4, float(H - 5), 180, 15);
    Win->AddSubWidget(Check);
    H += 15;
    const std::string Last = SsLastScene();
    H += 8;
    Check->Y += 8;
    // Room taken by the link, 0 without one. For tw = 120 the link starts at 645 and w is 130, so
    // the theme box starts at 452 and ends at 642, just left of it. Without a link the box ends at
    // 772.
    int w = 0;
    if (!Last.empty()) {
        FrameWidget *Link = new FrameWidget;
        Link->Text.Assign((std::string(TextManager::GetText("Continue_from_last_time")) + " - " +
                           SsBaseName(Last.c_str(), false))
                              .c_str());
        Link->Hint.Assign(Last.c_str());
        // Measured only after the text is set, since the link is aligned to the right edge by its
        // own width.
        const int tw = Link->GetRealWidth();
        SsPlace(Link, float(W - tw - 12), float(H - 24), float(tw + 8), 18);
        Link->HoverColor = AppOptions::HighlightColor;
        Link->AddCallback(WM_LeftDown, SsCall(&PenInterface::OpenElement), false);
        Win->AddSubWidget(Link);
        w = tw + 10;
    }
    ComboBox *Theme = new ComboBox;
    SsPlace(Theme, float(W - 2 - w - 193), float(H - 25), 190, 19);
    Theme->AddLine("[Interface_theme]", "");
    Theme->AddLine("Dark_theme", "Dark_theme_TINT");
    Theme->AddLine("Light_theme", "Light_theme_TINT");
    Theme->AddLine("Grey_theme", "Grey_theme_TINT");
    Theme->AddLine("YellowTheme", "YellowTheme_HINT");
    Theme->AddCallback(WN_ValueChanged, SsCall(&PenInterface::ChooseComboTheme), false);
    Win->AddSubWidget(Theme);
    Win->Height = float(H);
    Win->Y += float(H - 256 - 36) * -0.5f;
}

// Runs when a description is drawn. The pointer over it makes its mode current, and the mode stays
// when the pointer leaves. The other descriptions have their top colour byte masked with 0xC0, so
// 0xFFE0E0E0 becomes 0xC0E0E0E0.
bool PenInterface::CheckCurrTmMode(int Mode) {
    TextWidget *w = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    if (w == nullptr) {
        return false;
    }
    if ((w->Flags & WidgetMouseOver) != 0) {
        TmMode = Mode;
    }
    w->TextColor = Mode == TmMode ? AppOptions::FontColor : (AppOptions::FontColor & 0xC0FFFFFFu);
    return false;
}

bool PenInterface::ChooseComboTheme() {
    static const char *const Presets[4] = {
        "OptionsPresets\\DefaultDark.Options.xml", "OptionsPresets\\DefaultLight.Options.xml",
        "OptionsPresets\\DefaultGrey.Options.xml", "OptionsPresets\\DefaultYellow.Options.xml"};
    ComboBox *c = dynamic_cast<ComboBox *>(BaseWidget::CurrentWidget);
    if (c != nullptr && c->Selected >= 0 && c->Selected < 4) {
        cQuickMenu_Services::ActivateInterfacePreset(Presets[c->Selected]);
    }
    return false;
}

// Codes from 200 start voxel work directly. Lower ones find the mesh file through the name of the
// thumbnail's texture, so "cube.dds" loads "Samples\\cube.obj". False means that nothing was
// loaded.
bool PenInterface::SelectThumbnail(int Code) {
    if (Code >= 200) {
        BasicTool::ActivateTool("VOX_SCULPT_TOOL");
        RootVTree.Tr = comms::cMat4::Identity;
        RootVTree.InvTr = comms::cMat4::Identity;
        RootVTree.Add();
        switch (Code - 200) {
        case 0:
            cVoxelTool_Services::SetCurrentMode(30, true);
            cVoxelTool_Services::SelectMesh();
            break;
        case 2:
        case 3:
        case 4:
            if (CurVObj != nullptr) {
                // Codes 202, 203 and 204 give radii 20, 40 and 80.
                const float Radius[3] = {20, 40, 80};
                CurVObj->CreateSphere(comms::cVec3(0, 0, 0), Radius[Code - 202], false, false);
            }
            break;
        case 5:
        case 6:
            PrimSettings::PrimIndex = Code == 205 ? 1 : 3;
            cVoxelTool_Services::SetCurrentMode(37, true);
            break;
        // Other codes, 201 among them, get just the tool and the new tree entry.
        default: break;
        }
        if (CurVObj != nullptr) {
            CurVObj->CreateWholeMesh();
        }
        // Read by KeepInterfaceInStep, which then builds the interface anew in a coming frame.
        NeedRecreate = true;
        return true;
    }
    const int Row = Code >= 100 ? 1 : 2;
    const int i = Code >= 100 ? Code - 100 : Code;
    if (i < 0 || i >= Thumbs[Row].Count()) {
        return false;
    }
    const std::string Name = SsBaseName(IRS->GetTextureName(Thumbs[Row][i]), true);
    std::string Path;
    if (Name.find("_custom") != std::string::npos) {
        comms::cStr Chosen;
        // Giving up the file choice leaves before CloseThumbnails, so the start screen stays as it
        // was.
        if (!cQuickMenu_Services::ChooseMeshFile(Chosen)) {
            return false;
        }
        Path = Chosen.ToCharPtr();
    } else {
        Path = "Samples\\" + Name + ".obj";
    }
    // Name had to be taken before this call, which deletes the textures and empties Thumbs.
    CloseThumbnails();
    if (LayersMenu != nullptr) {
        LayersMenu->Flags &= ~uint32_t(WidgetVisible);
    }
    if (Path.find("plane1x1") != std::string::npos) {
        if (Row == 1) {
            PMS.ImportDPMesh(nullptr, "Samples/TiledSubdividedPlane.obj");
        } else {
            cQuickMenu_Services::ImportImagePlane();
        }
    } else if (Row == 1) {
        PMS.ImportDPMesh(nullptr, Path.c_str());
    } else {
        PMS.ReadObj(Path.c_str(), true, nullptr, false);
    }
    return true;
}

// Takes down the thumbnails' textures and the preview and layer windows. Dead widgets are swept
// before the textures go and once more after the windows are destroyed.
void PenInterface::CloseThumbnails() {
    if (ColorTexturePreview != nullptr) {
        ColorTexturePreview->Flags &= ~uint32_t(WidgetVisible);
    }
    std::fill(std::begin(PMS.TexPreviewRect), std::end(PMS.TexPreviewRect), 0.0f);
    Widgets::DestroyDeadWidgets();
    for (DynArray<int> &Row : Thumbs) {
        for (int i = 0; i < Row.Count(); i++) {
            // Negative ids stand for no texture and are passed over.
            if (Row[i] >= 0) {
                IRS->DeleteTexture(Row[i]);
            }
        }
    }
    BaseWidget **Windows[] = {&ConditionsPreview, &SubObjects, &Materials, &LayersMenu, &LayersOptionsMenu};
    for (BaseWidget **w : Windows) {
        if (*w != nullptr) {
            // The member is set to null before Destroy runs, so nothing reached from there finds
            // the old window through it.
            BaseWidget *Gone = *w;
            *w = nullptr;
            Gone->Destroy();
        }
    }
    for (DynArray<int> &Row : Thumbs) {
        Row.Clear();
    }
    TmbErased = true;
    Widgets::DestroyDeadWidgets();
}
