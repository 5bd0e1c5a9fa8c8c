/*
 * Runs three turntable commands, each in two halves: an opening function prepares the frame size,
 * the outline and the settings and shows a wizard box, and the callback given to that box does the
 * render. The halves share state through globals: RSizeX and RSizeY carry the frame size, CurYSet
 * the video service, TSC and YTparams the settings. A run saves RParam, overwrites it for the
 * sequence, renders, does its follow-up and reads RParam back, in that order. The upload runs then
 * turn the frames in "temp_turn" into an HTML form, and a failure on the way there leaves no page
 * opened.
 */
#include "app/MC/render/TurnTables.h"

#include "app/MC/render/RenderParams.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/ScreenshotUpload.h"
#include "app/ui/UiShellHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace recordmembers;
using comms::cIO;
using comms::cLog;
using comms::cStr;

TurnScr TSC;
TurnYT YTparams;
// Index into turn_mail_begin3, turn_mail_mid3 and turn_mail_end3, so it has to stay 0 or 1.
int CurYSet = 0;
cStr TurntableUploadEndpoint;

namespace {

constexpr int KeyEscape = 27;
constexpr int GalleryFrames = 32;
constexpr int MaxVideoFrames = 512;
const char *const CommandFiles = "load:*.exe;*.bat;*.app;*.sh;*.cmd";
const char *const TempTurn = "temp_turn";
// Copied from the data folder beside the page.
const char *const PageFiles[] = {"RenderedImages/js-turntable.swf", "RenderedImages/swfobject.js",
                                 "RenderedImages/youtube_logo.svg", "RenderedImages/vimeo_logo.svg"};

// Fills the list on first use; the GetAmount test keeps a later call from adding the two entries
// twice. A null from ENUM is passed on to the caller.
Enumerator *FrameResolutions() {
    Enumerator *e = ENUM.Get("YT_FrameResolution");
    if (e != nullptr && e->GetAmount() == 0) {
        e->Add("640x480", 0);
        e->Add("1280x720", 1);
    }
    return e;
}

// Sets the shared size that both the outline and RenderSequence use. Any value but 0 counts as
// 1280x720, so an unexpected index still gives a usable size.
void VideoSize(int Resolution) {
    RSizeX = Resolution != 0 ? 1280 : 640;
    RSizeY = Resolution != 0 ? 720 : 480;
}

// A relative name in the write folder when there is one, as the settings files go.
cStr WritePath(const char *Name) {
    cStr Path = cIO::EnsureAbsolutePath(Name);
    cIO::ReplaceReadPath(&Path);
    return Path;
}

// Puts the outline widget, as large as InitVP, under the root widget. Without a root there is no
// outline, and the wizard still opens.
void AddRHelper() {
    BaseWidget *Root = UiShellHooks::Root();
    if (Root == nullptr) {
        return;
    }
    DelRHelper(); // one outline, whatever a wizard left
    BaseWidget *w = new BaseWidget;
    if (w == nullptr) {
        return;
    }
    w->Name.Assign("RenderHelper");
    w->Width = InitVP.w;
    w->Height = InitVP.h;
    w->Flags |= WidgetVisible | WidgetUnclipped;
    w->AddCallback(WM_Draw, new wpcallback<BaseWidget>(w, &DrawRRect), false);
    Root->AddSubWidget(w);
}

// The user's settings go to "rparam2.xml" first: without that copy they could not come back.
bool KeepRParam() {
    if (WriteRParamFile("rparam2.xml")) {
        return true;
    }
    cLog::Warning("Turntable: the render settings could not be kept in \"rparam2.xml\"; nothing is rendered");
    return false;
}

// Pairs with KeepRParam: once that has succeeded, the run must come through here on its way out,
// also after Esc, or the turntable's values stay in RParam.
void RestoreRParam() {
    if (!ReadRParamFile("rparam2.xml")) {
        cLog::Warning("Turntable: \"rparam2.xml\" could not be read back; the turntable's settings stay");
    }
}

// Sets the sequence into RParam and renders it.
void RenderSequence(const char *Name, int Frames, const bool *Alpha) {
    RParam.ViewSize = 1;
    // The size comes from the globals, not from a parameter, so the caller must have set RSizeX
    // and RSizeY before.
    RParam.ViewSizeX = RSizeX;
    RParam.ViewSizeY = RSizeY;
    RParam.SequenceName.Assign(Name);
    RParam.RenderFramesSeq = true;
    RParam.NumFinalFrames = Frames;
    RParam.Use_AA = true;
    RParam.RenderSubSequence = false;
    // Null leaves the user's own alpha setting in force; the upload runs pass null, the frame
    // render passes its own choice.
    if (Alpha != nullptr) {
        RParam.StoreAlphaChannel = *Alpha;
    }
    // With Incremental on, the voxel passes redraw just the dirty rectangle into a kept image. A
    // sequence needs whole frames, so it is off for the render and then put back to what it was.
    const bool Kept = VolumeObject::Incremental;
    VolumeObject::Incremental = false;
    RParam.Render();
    VolumeObject::Incremental = Kept;
}

// Looks at the key at the moment of the call, after the render has returned: Esc must still be
// down then to skip the follow-up.
bool EscapeDown() { return _KEY(KeyEscape) != 0; }

// Frame 7 gives "RenderedImages/temp_turn/000007.jpg". Six digits and the fixed folder name make
// 35 characters, well inside the 64 of the buffer.
cStr FramePath(int i) {
    char Name[64];
    std::snprintf(Name, sizeof Name, "RenderedImages/%s/%06d.jpg", TempTurn, i);
    return cStr(GetSafeUserFolder(Name));
}

// Writes the text without its terminating zero.
void Put(BinStream &Out, const char *Text) { Out.Write(Text, unsigned(std::strlen(Text))); }

// Attribute text: the endpoint is a setting and must not end the attribute early.
void PutAttribute(BinStream &Out, const char *Text) {
    // Works on single source bytes, so the '&' of an entity just written is not escaped again:
    // a"b&c becomes a&quot;b&amp;c.
    for (const char *p = Text; *p != 0; p++) {
        switch (*p) {
        case '&': Put(Out, "&amp;"); break;
        case '"': Put(Out, "&quot;"); break;
        case '<': Put(Out, "&lt;"); break;
        case '>': Put(Out, "&gt;"); break;
        default: Out.Write(p, 1); break;
        }
    }
}

// One hidden field: the frame file in Base64. False when the file could not be read whole.
bool PutField(BinStream &Out, int Number, const char *Path) {
    // Opening the file comes first, so a missing frame adds nothing to the page.
    FILE_ReadBinStream In(Path);
    if (!In.Valid()) {
        return false;
    }
    char Open[96];
    // line_begin2 serves as the format: Number 5 gives name="5" and leaves the value attribute
    // open for the Base64 text.
    std::snprintf(Open, sizeof Open, line_begin2, Number);
    Put(Out, Open);
    WriteBase64(In, Out);
    Put(Out, "\">\n");
    // Bytes left over mean the frame was cut short. The field is already in Out by then, so on
    // false the caller has to abandon the whole page.
    return In.BytesLeft() <= 0;
}

// Numbers the fields from 0 as the frames are, and stops at the first frame that fails.
bool PutFields(BinStream &Out, int Frames) {
    for (int i = 0; i < Frames; i++) {
        if (!PutField(Out, i, FramePath(i).ToCharPtr())) {
            return false;
        }
    }
    return true;
}

// A page file that is missing or cannot be written is logged and passed over; the page itself is
// still made.
void CopyPageFiles() {
    for (const char *Name : PageFiles) {
        comms::cFile File;
        const cStr Target(GetSafeUserFolder(Name));
        if (!cIO::LoadFile(Name, &File, false)) {
            cLog::Warning("Turntable: the page file \"%s\" is missing from the data folder", Name);
            continue;
        }
        if (!cIO::SaveFile(Target.ToCharPtr(), File, false, false)) {
            cLog::Warning("Turntable: \"%s\" could not be written", Target.ToCharPtr());
        }
    }
}

// The page of the last Frames frames, opened in the browser when it was written whole.
void MakePage(int Frames, bool Video) {
    // Opens the frames once before anything is copied or written, so an incomplete sequence ends
    // here with the number of the first frame that is absent.
    for (int i = 0; i < Frames; i++) {
        FILE_ReadBinStream In(FramePath(i).ToCharPtr());
        if (!In.Valid()) {
            cLog::Message("Turntable: frame %d was not rendered as a JPEG; no page is made", i);
            return;
        }
    }
    CopyPageFiles();
    const cStr Page =
        cIO::ResolveWritePath(cIO::EnsureAbsolutePath(GetSafeUserFolder("RenderedImages/upload.html")).ToCharPtr(), true);
    // A page that failed has been abandoned, so there would be nothing for the browser to open.
    if (WriteTurnPage(Page.ToCharPtr(), Frames, Video)) {
        ExecuteCommand("open", Page.ToCharPtr(), nullptr);
    }
}

// Removes trailing separators and writes '/' for '\'.
cStr CommandFolder(cStr Folder) {
    // Trims both kinds of separator before the loop rewrites the rest: "C:\work\render\" becomes
    // "C:/work/render".
    Folder.TrimEnd("/\\");
    for (int i = 0; i < Folder.Length(); i++) {
        if (Folder[i] == '\\') {
            Folder[i] = '/';
        }
    }
    return Folder;
}

// Runs the upload wizards' shared part after the outline went and Cancel was not chosen.
void UploadRun(int Frames, bool Video) {
    // Comes before KeepRParam, so the old frames are gone even when the settings cannot be kept
    // and nothing is rendered.
    DeleteTempTurn();
    // RenderSequence overwrites RParam, so the copy has to exist before it is called.
    if (!KeepRParam()) {
        return;
    }
    // A frame left from an earlier run would pass the open test in MakePage and be taken for a new
    // one, so the names this run expects are cleared one by one.
    for (int i = 0; i < Frames; i++) {
        const cStr Path = FramePath(i);
        cIO::RemoveFile(Path.ToCharPtr());
    }
    RenderSequence(TempTurn, Frames, nullptr);
    if (!EscapeDown()) {
        MakePage(Frames, Video);
    }
    RestoreRParam();
}

} // namespace

// ---- the page templates

const char *const turn_mail_begin2 =
    "<html>\n<head>\n<title>Turntable gallery</title>\n"
    "<script type=\"text/javascript\" src=\"swfobject.js?ver=2.2\"></script>\n"
    "</head>\n<body>\n"
    "<table height=\"700\" align=\"center\" style=\"font: normal 12px Verdana, arial, verdana, tahoma, sans-serif\">"
    "<tr><td align=\"center\">\n"
    "<div id=\"turntable1\"><h1 style=\"color: #72D864; width: 840px\">Turntable gallery new</h1></div>\n"
    "<script type=\"text/javascript\">\n"
    "swfobject.embedSWF(\"js-turntable.swf\", \"turntable1\", \"840\", \"621\", \"9.0.115\", false,\n"
    "\t{file: \"temp_turn/000000.jpg\", preview: \"temp_turn/000000.jpg\"}, {bgcolor: \"#ffffff\", wmode: \"opaque\"});\n"
    "function UploadTurntable()\n{\n"
    "\tdocument.getElementById(\"submit_upload\").style.display = \"none\";\n"
    "\tdocument.getElementById(\"press_text\").style.display = \"none\";\n"
    "\tdocument.getElementById(\"wait_message\").style.display = \"block\";\n"
    "\tdocument.imageUpload.submit();\n}\n"
    "</script>\n"
    "<form name=\"imageUpload\" enctype=\"multipart/form-data\" method=\"post\" action=\"";

// PutField prints this with one int into a 96-byte buffer; a longer text here needs a larger
// buffer there, or snprintf cuts it.
const char *const line_begin2 = "<input type=\"hidden\" name=\"%d\"value=\"";

// Closes the form after the last hidden field. The ids submit_upload, press_text and wait_message
// are looked up by UploadTurntable in turn_mail_begin2, so the two texts must change together.
const char *const turn_mail_end2 =
    "</form>\n"
    "<div id=\"press_text\">Press \"Upload to Server\" button to upload this image to Pelmora server.</div>\n"
    "<p><small><b style=\"color: red\">Attention:</b> it can take some time to upload (depending from your internet "
    "connection speed)</small></p>\n"
    "<input type=\"button\" id=\"submit_upload\" value=\"Upload to Server\" onclick=\"UploadTurntable()\">\n"
    "<div id=\"wait_message\" style=\"display: none\"><h1>Please wait. The image is uploading to server now...</h1></div>\n"
    "</td></tr></table>\n</body>\n</html>\n";

// The arguments are joined to the text by literal concatenation and so must be string literals
// themselves. The text ends inside the open action attribute, where WriteTurnPage puts the
// endpoint and then the closing quotation mark.
#define PELM_TURN_VIDEO_HEAD(Title, Heading, Logo, Note)                                                         \
    "<html>\n<head>\n<title>" Title "</title>\n"                                                                \
    "<script type=\"text/javascript\" src=\"swfobject.js?ver=2.2\"></script>\n"                                \
    "</head>\n<body>\n"                                                                                        \
    "<table height=\"700\" align=\"center\" style=\"font: normal 12px Verdana, arial, verdana, tahoma, sans-serif\">" \
    "<tr><td align=\"center\">\n"                                                                              \
    "<h1><img src=\"" Logo "\" alt=\"\" height=\"40\"> " Heading "</h1>\n" Note                                 \
    "<script type=\"text/javascript\">\n"                                                                      \
    "swfobject.embedSWF(\"js-turntable.swf\", \"turntable1\", \"840\", \"508\", \"9.0.115\", false,\n"        \
    "\t{file: \"temp_turn/000000.jpg\", preview: \"temp_turn/000000.jpg\"}, {bgcolor: \"#ffffff\", wmode: "   \
    "\"opaque\"});\n"                                                                                          \
    "function UploadTurntable()\n{\n"                                                                          \
    "\tdocument.getElementById(\"submit_upload\").style.display = \"none\";\n"                               \
    "\tdocument.getElementById(\"press_text\").style.display = \"none\";\n"                                  \
    "\tdocument.getElementById(\"wait_message\").style.display = \"block\";\n"                               \
    "\tdocument.imageUpload.submit();\n}\n"                                                                    \
    "</script>\n"                                                                                              \
    "<form name=\"imageUpload\" enctype=\"multipart/form-data\" method=\"post\" action=\""

// Entry 0 is YouTube and entry 1 Vimeo; the mid and end arrays keep the same order, since one
// index picks from the three.
const char *const turn_mail_begin3[2] = {
    PELM_TURN_VIDEO_HEAD("Upload turntable video to YouTube", "Upload turntable video to YouTube", "youtube_logo.svg",
                         ""),
    PELM_TURN_VIDEO_HEAD("Upload turntable video to Vimeo Plus+", "Upload turntable video to Vimeo Plus*",
                         "vimeo_logo.svg", "<p>* only for Vimeo Plus users</p>\n"),
};
#undef PELM_TURN_VIDEO_HEAD

// Holds the visible inputs of the form and the "turntable1" element that the script of the head
// replaces by the player. 7 stands first in the Fps list because a browser preselects the first
// option; it comes again at its place in the order. Action becomes the value of the ImageAction
// field.
#define PELM_TURN_VIDEO_MID(Action)                                                                              \
    "<p>Video Title: <input type=\"text\" name=\"img_title\" maxlength=\"50\"></p>\n"                          \
    "<p>Description: <input type=\"text\" name=\"img_description\" style=\"width: 300px\" maxlength=\"150\"></p>\n" \
    "<p>Fps: <select name=\"video_fps\"><option>7</option><option>1</option><option>2</option><option>3</option>" \
    "<option>4</option><option>5</option><option>6</option><option>7</option><option>8</option><option>9</option>" \
    "<option>10</option><option>12</option><option>15</option><option>17</option><option>20</option>"          \
    "<option>22</option><option>25</option><option>27</option><option>30</option></select>\n"                  \
    "Turns: <select name=\"turns\"><option>1</option><option>2</option><option>3</option><option>4</option>"   \
    "<option>5</option></select></p>\n"                                                                        \
    "<div id=\"turntable1\"></div>\n"                                                                          \
    "<input type=\"hidden\" name=\"ImageAction\" value=\"" Action "\">\n"                                      \
    "<input type=\"hidden\" name=\"ImageAction2\" value=\"DeleteJPGFiles\">\n"

const char *const turn_mail_mid3[2] = {PELM_TURN_VIDEO_MID("UploadToYoutube"), PELM_TURN_VIDEO_MID("UploadToVimeo")};
#undef PELM_TURN_VIDEO_MID

// Ends the form and supplies the elements whose ids the head's script hides and shows.
#define PELM_TURN_VIDEO_TAIL(Service)                                                                            \
    "</form>\n"                                                                                                \
    "<div id=\"press_text\">Press \"Upload to " Service "\" button to upload turntable video to " Service     \
    " server.</div>\n"                                                                                         \
    "<p><small><b style=\"color: red\">Attention:</b> it can take some time to upload (depending from your "  \
    "internet connection speed)</small></p>\n"                                                                 \
    "<input type=\"button\" id=\"submit_upload\" value=\"Upload to " Service "\" onclick=\"UploadTurntable()\">\n" \
    "<div id=\"wait_message\" style=\"display: none\"><h1>Please wait. The image is uploading to server "     \
    "now...</h1></div>\n"                                                                                      \
    "</td></tr></table>\n</body>\n</html>\n"

const char *const turn_mail_end3[2] = {PELM_TURN_VIDEO_TAIL("YouTube"), PELM_TURN_VIDEO_TAIL("Vimeo")};
#undef PELM_TURN_VIDEO_TAIL

// ---- the settings

void TurnScr::RegisterMembers() {
    // The wizard openers call this every time, so members that are already registered must not be
    // added again.
    if (Registered(this)) {
        return;
    }
    Member<_int>(this, NumFramesInSequence, "NumFramesInSequence");
    Member<_int>(this, FrameResolutionX, "FrameResolutionX");
    Member<_int>(this, FrameResolutionY, "FrameResolutionY");
    Member<_bool>(this, StoreAlphaChannel, "StoreAlphaChannel");
    Member<_str>(this, SequenceName, "SequenceName");
    // The cast is there for the parameter type alone: CommandFiles points at a string literal,
    // which must not be written through this pointer.
    Member<_str>(this, PostRenderCommand, "PostRenderCommand", const_cast<char *>(CommandFiles));
    Member<_bool>(this, PassFolderToCommand, "PassFolderToCommand");
    Member<_bool>(this, OpenPicturesFolder, "OpenPicturesFolder");
}

// Ignores which member changed and copies both sizes each time, so the outline and the later
// render agree with the fields.
bool TurnScr::OnChangeMember(BaseClass *, void *, void *, const char *) {
    RSizeX = FrameResolutionX;
    RSizeY = FrameResolutionY;
    if (NumFramesInSequence <= 0) {
        NumFramesInSequence = 1;
    }
    return false;
}

void TurnYT::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_int>(this, NumFramesInSequence, "NumFramesInSequence");
    Member<_index>(this, FrameResolution, "FrameResolution", FrameResolutions());
}

bool TurnYT::OnChangeMember(BaseClass *, void *, void *, const char *) {
    VideoSize(FrameResolution);
    // 0 becomes 1 and 600 becomes 512.
    NumFramesInSequence = std::clamp(NumFramesInSequence, 1, MaxVideoFrames);
    return false;
}

// ---- names and folders

bool IsPlainFolderName(const char *Name) {
    // ".." would lead out of "RenderedImages/" and "." or an empty name would mean that folder
    // itself; UplTurn4 removes whatever folder the name leads to.
    if (Name == nullptr || Name[0] == 0 || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0) {
        return false;
    }
    // Read as unsigned bytes: the bytes of a UTF-8 letter are 128 or more and would be negative as
    // signed char, failing the test against 32. "tür" passes, "a/b" does not.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(Name); *p != 0; p++) {
        if (*p == '/' || *p == '\\' || *p < 32 || *p == 127) {
            return false;
        }
    }
    return true;
}

// Appends Name as it is. A name that comes from the user must pass IsPlainFolderName first.
cStr TurnFolder(const char *Name) {
    cStr Folder = cIO::EnsureAbsolutePath(GetSafeUserFolder("RenderedImages/"));
    Folder.Append(Name);
    Folder.Append("/");
    return Folder;
}

void DeleteTempTurn() {
    const cStr Folder = TurnFolder(TempTurn);
    cIO::RemoveFolder(Folder.ToCharPtr(), true);
    cIO::CreatePath(Folder.ToCharPtr());
}

bool WriteTurnPage(const char *Page, int Frames, bool Video) {
    // Any value but 0 is brought to 1 before it indexes the two-entry arrays.
    const int s = CurYSet != 0 ? 1 : 0;
    FILE_WriteBinStream Out(Page, false);
    if (!Out.Valid()) {
        Out.Abandon();
        cLog::Warning("Turntable: the page \"%s\" could not be created", Page);
        return false;
    }
    // The head stops inside action=", so the endpoint and the closing mark have to follow at once,
    // before any field.
    Put(Out, Video ? turn_mail_begin3[s] : turn_mail_begin2);
    PutAttribute(Out, TurntableUploadEndpoint.ToCharPtr());
    Put(Out, "\">\n");
    bool Ok = true;
    if (Video) {
        // The video form carries frame 0 twice: here as field -1, ahead of the title inputs, and
        // again as field 0 in the sequence.
        Ok = PutField(Out, -1, FramePath(0).ToCharPtr());
        Put(Out, turn_mail_mid3[s]);
    }
    // After a failure the remaining frames are not read; the page is abandoned below in any case.
    Ok = Ok && PutFields(Out, Frames);
    if (!Ok) {
        Out.Abandon();
        cLog::Warning("Turntable: a frame could not be read whole; no page is made");
        return false;
    }
    Put(Out, Video ? turn_mail_end3[s] : turn_mail_end2);
    Out.Clear();
    // The single writes above are not checked, so this answer, taken after Clear, decides whether
    // the page counts as written.
    if (!Out.Committed()) {
        cLog::Warning("Turntable: the page \"%s\" could not be written", Page);
        return false;
    }
    return true;
}

// ---- the commands

void RenderTurnableScr() {
    AddRHelper();
    const cStr Path = cIO::ResolveReadPath("TurnRender.xml");
    // A missing or broken file keeps the current values.
    TurnScr Probe;
    // The file is first read into a throwaway object. A file that breaks off halfway would
    // otherwise leave TSC with a mixture of old and new values.
    if (Probe.SafeReadFromFile(Path.ToCharPtr())) {
        TSC.SafeReadFromFile(Path.ToCharPtr());
    }
    RSizeX = TSC.FrameResolutionX;
    RSizeY = TSC.FrameResolutionY;
    TSC.RegisterMembers();
    // Nothing is rendered here; the run starts in UplTurn4 when the box closes.
    ShowWizardBox(" ", "TurnableParameters", &TSC, nullptr, UplTurn4);
}

void UploadTurnable() {
    RSizeX = 840;
    RSizeY = 585;
    AddRHelper();
    // This box has no settings object, because size and frame count are fixed.
    ShowWizardBox(" ", "TurnableParameters", nullptr, nullptr, UplTurn2);
}

void UploadTurnableYouTube(int Service) {
    // Kept in a global because the service is needed again much later, when WriteTurnPage runs
    // under the callback.
    CurYSet = Service != 0 ? 1 : 0;
    AddRHelper();
    VideoSize(YTparams.FrameResolution);
    YTparams.RegisterMembers();
    ShowWizardBox(" ", "TurnableParameters", &YTparams, nullptr, UplTurn3);
}

void UplTurn4(int Code) {
    DelRHelper();
    if (Code == 2) {
        return;
    }
    const char *Name = TSC.SequenceName.cpchar();
    // Has to stand before RemoveFolder, which deletes the folder with its content.
    if (!IsPlainFolderName(Name)) {
        cLog::Warning("Turntable: \"%s\" is not one folder name; nothing is removed or rendered", Name);
        ShowInfoMsg("TURN_BAD_SEQUENCE_NAME");
        return;
    }
    // A failed write costs the stored settings for next time, not this render.
    if (!TSC.WriteToFile(WritePath("TurnRender.xml").ToCharPtr())) {
        cLog::Warning("Turntable: \"TurnRender.xml\" could not be written");
    }
    const cStr Folder = TurnFolder(Name);
    // Removing and making the folder anew leaves no frames of a longer earlier sequence behind the
    // new ones.
    cIO::RemoveFolder(Folder.ToCharPtr(), true);
    cIO::CreatePath(Folder.ToCharPtr());
    if (!KeepRParam()) {
        return;
    }
    RenderSequence(Name, TSC.NumFramesInSequence, &TSC.StoreAlphaChannel);
    if (!EscapeDown()) {
        // Starts as the folder with its trailing '/'. With a command set it becomes the trimmed
        // form, and the same text then serves for opening the folder.
        cStr Open = Folder;
        if (!TSC.PostRenderCommand.IsEmpty()) {
            Open = CommandFolder(Folder);
            const char *Command = TSC.PostRenderCommand.cpchar();
            if (!cIO::StartProgram(Command, TSC.PassFolderToCommand ? Open.ToCharPtr() : nullptr)) {
                cLog::Warning("Turntable: the command \"%s\" could not be started", Command);
            }
        }
        if (TSC.OpenPicturesFolder) {
            ExecuteCommand("open", Open.ToCharPtr(), nullptr);
        }
    }
    RestoreRParam();
}

void UplTurn2(int Code) {
    // The other wizards write RSizeX and RSizeY too, so the size is set again just before the
    // render reads it.
    RSizeX = 840;
    RSizeY = 585;
    DelRHelper();
    if (Code == 2) {
        return;
    }
    UploadRun(GalleryFrames, false);
}

void UplTurn3(int Code) {
    DelRHelper();
    if (Code == 2) {
        return;
    }
    // The same limits as in OnChangeMember, applied again for a count that did not pass through
    // it.
    UploadRun(std::clamp(YTparams.NumFramesInSequence, 1, MaxVideoFrames), true);
}
