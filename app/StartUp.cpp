/*
 * Gathers steps for program start: requesting shaders ahead of their first use, reading the
 * configuration word, testing that the data folder can be written, and listing the mesh file types
 * for import and export. The codec functions share the table in cMeshIO. Only GetCodecsNum
 * initialises it, so it should run before the functions that take an index; on an empty table
 * those answer false or an empty string.
 */
#include "app/StartUp.h"

#include "ClassEngine/Resfile.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/tools/Progress.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshIO.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace comms;

namespace {

// One shader variant to request. Defines holds preprocessor lines separated by line breaks, or
// null when the variant needs none.
struct ShaderRequest {
    const char *Name;
    int Format;
    const char *Defines;
};

const char *const Screen = "#define SCREEN_SPACE";
const char *const World = "#define WORLD_SPACE";

// Formats by their registration numbers: 0 PositionColored, 1 PositionColoredTextured,
// 2 PositionColoredTextured2, 3 PositionNormal, 5 PositionNormalTextured, 12 VertexUVTS,
// 13 VertexTS, 14 VertexPC.
const ShaderRequest Preload[] = {
    {"hud2t", 2, Screen},
    {"hud_smooth", 2, Screen},
    {"hud", 2, Screen},
    {"LinesPointsUI", 0, nullptr},
    {"Colored", 0, nullptr},
    {"RenderSystem", 2, Screen},
    {"RenderSystem", 2, World},
    {"text2", 2, Screen},
    {"obj_sel", 5, "#define VIEW_ALL"},
    {"obj_sel", 5, "#define VIEW_ALL\n#define VERT_NORMAL"},
    {"obj_sel", 5, "#define VIEW_ENV"},
    {"obj_sel", 5, "#define VIEW_ENV\n#define VERT_NORMAL"},
    {"obj_sel", 5, "#define VIEW_COLOR"},
    {"obj_sel", 5, "#define VIEW_RELIEF"},
    {"obj_sel", 5, "#define VIEW_RELIEF\n#define VERT_NORMAL"},
    {"obj_sel", 5, "#define VIEW_SPECULAR"},
    {"obj_sel", 5, "#define VIEW_SPECULAR\n#define VERT_NORMAL"},
    {"obj_render_color", 12, nullptr},
    {"obj_render_normals", 12, nullptr},
    {"obj_render_mrt", 12, nullptr},
    {"tex_preview", 2, Screen},
    {"tex_preview_nrm", 2, Screen},
    {"tex_preview_alpha", 2, Screen},
    {"tex_preview_all", 2, Screen},
    {"obj_preview_pen2", 2, World},
    {"inrect", 2, Screen},
    {"obj_preview_pen2", 2, Screen},
    {"preview_rect", 2, Screen},
    {"draw_pic_over_curve", 2, Screen},
    {"draw_pic_over_curve", 2, World},
    {"preview_fill", 2, Screen},
    {"uv", 13, World},
    {"wires", 0, World},
    {"wires", 14, World},
    {"sphere", 5, nullptr},
    {"obj_preview_pen", 2, Screen},
    {"mcubes", 3, nullptr},
    {"sphere", 5, nullptr},
    {"mpreview", 5, nullptr},
    {"Font", 1, nullptr},
    {"mcubes_rt", 3, nullptr},
    {"mcubes_nrm", 2, Screen},
};

// A bad index and an entry without a codec both answer false, so callers need no check of their
// own.
bool CodecCan(int i, bool Export) {
    if (i < 0 || i >= cMeshIO::m_MeshCodecs.Count() || cMeshIO::m_MeshCodecs[i].Codec == nullptr) {
        return false;
    }
    cMeshCodec *Codec = cMeshIO::m_MeshCodecs[i].Codec;
    return Export ? Codec->CanEncode() : Codec->CanDecode();
}

// Appends the matching extensions to the text already in Buffer. With prefix "*." and suffix ";",
// the extensions obj and ply add "*.obj;*.ply". On failure the buffer stays as it was, because
// everything is built in Added first.
bool AddCodecsString(char *Buffer, size_t Size, const char *Prefix, const char *Suffix, bool Export) {
    if (Buffer == nullptr) {
        return false;
    }
    // The search stops at Size, so a buffer without a terminator gives Start equal to Size and is
    // refused below.
    const size_t Start = strnlen(Buffer, Size);
    if (Start >= Size) {
        cLog::Warning("codec list: the buffer holds no terminated text");
        return false;
    }
    cStr Added;
    // Besides counting, this call initialises the codec table that CodecCan reads.
    const int n = GetCodecsNum();
    for (int i = 0; i < n; i++) {
        if (CodecCan(i, Export)) {
            Added.Append(Prefix != nullptr ? Prefix : "");
            Added.Append(GetCodecExt(i));
            Added.Append(Suffix != nullptr ? Suffix : "");
        }
    }
    // Exactly one character is cut, so Suffix has to end in a one-character separator. The test
    // skips the cut when no codec matched.
    if (Added.Length() > 0) {
        // The separator after the last name.
        Added.Remove(Added.Length() - 1, 1);
    }
    const size_t Len = (size_t)Added.Length();
    // The extra one is for the terminator: with Size 16 and Start 4, 11 added bytes just fit and
    // 12 do not.
    if (Start + Len + 1 > Size) {
        cLog::Warning("codec list: %d bytes do not hold the file types", (int)Size);
        return false;
    }
    memcpy(Buffer + Start, Added.ToCharPtr(), Len);
    // The copy above leaves out the terminator. When nothing was added, this rewrites the zero
    // already there and the call still succeeds.
    Buffer[Start + Len] = 0;
    return true;
}

} // namespace

void InitShaders() {
    for (const ShaderRequest &r : Preload) {
        // The returned id is dropped; the request is made for its effect on the render system.
        IRS->GetShaderID(r.Name, r.Format, r.Defines);
    }
    // The old list is removed before the flag is raised, and the flag goes up only after the whole
    // preload.
    cIO::RemoveFile("UnknownShaders.txt");
    LoggingStarted = true;
}

// Gives 1 or 2 for the two known words, compared with case, and -1 for any other word, an empty
// file or one that cannot be opened.
int ReadConfigType(const char *Path) {
    FILE *f = OpenFILE(Path, "r");
    if (f == nullptr) {
        return -1;
    }
    // One character more than a kept word: a longer word matches nothing.
    char Word[45] = {};
    int Type = -1;
    // A 60-letter word is read as its first 44 letters, which still fails the length test, so a
    // cut word can't pass for a known one.
    if (fscanf(f, "%44s", Word) == 1 && strlen(Word) <= 43) {
        if (strcmp(Word, "tessamo") == 0) {
            Type = 1;
        } else if (strcmp(Word, "Quorvel") == 0) {
            Type = 2;
        }
    }
    CloseFILE(f);
    return Type;
}

int GetConfigType() {
    // -2 means "not read yet" and differs from the reader's -1, so a missing file is remembered
    // too and config.txt is read once per process.
    static int Type = -2;
    if (Type == -2) {
        Type = ReadConfigType("config.txt");
    }
    return Type;
}

void TestFileAccess() {
    // The folder last checked: a program started again in the process, or one whose write
    // folder moved, checks the folder it now writes to.
    static std::string Checked;
    static bool Done = false;
    const std::string Folder = cIO::GetDefaultSourceWriteFolder().ToCharPtr();
    if (Done && Folder == Checked) {
        return;
    }
    // Recorded before the attempt, so a folder that fails shows its message once and not on every
    // call.
    Done = true;
    Checked = Folder;
    const unsigned int h = RRewrite("testwrite.dat");
    if (h == (unsigned int)-1) {
        static const char *const Ok[] = {"Ok"};
        IRS_Services::ShowModalMessageBox(TextManager::GetText("WRITE_PERMISSIONS_PROBLEMS"), " ", Ok, 1, 0);
        return;
    }
    // Closed before removal, since some systems refuse to delete an open file.
    RClose(h);
    cIO::RemoveFile("testwrite.dat");
}

int GetCodecsNum() {
    cMeshIO::Init();
    return cMeshIO::m_MeshCodecs.Count();
}

// A bad index gives an empty string rather than null, so the result can be appended unchecked.
const char *GetCodecExt(int i) {
    if (i < 0 || i >= cMeshIO::m_MeshCodecs.Count()) {
        return "";
    }
    return cMeshIO::m_MeshCodecs[i].Name.ToCharPtr();
}

bool CodecCanExport(int i) { return CodecCan(i, true); }
bool CodecCanImport(int i) { return CodecCan(i, false); }

bool AddCodecsStringExport(char *Buffer, size_t Size, const char *Prefix, const char *Suffix) {
    return AddCodecsString(Buffer, Size, Prefix, Suffix, true);
}
bool AddCodecsStringImport(char *Buffer, size_t Size, const char *Prefix, const char *Suffix) {
    return AddCodecsString(Buffer, Size, Prefix, Suffix, false);
}

void SetFatTex() {}
void StepShr() {}
void InitMutexSet() {}
