// Turntables: numbered frame sequences in which the camera goes once around the model (or
// along the camera shortcuts), rendered by the offline renderer, and the pages that upload
// them. Three commands, each a wizard box whose closing callback owns the whole run: the
// "RenderHelper" outline goes, the user's render settings are kept in "rparam2.xml", the
// sequence renders, the follow-up runs unless Esc is down, and the settings come back.
//
// - RenderTurnableScr: frames into "RenderedImages/<SequenceName>/" of the work folder, then
//   an optional program started with the folder as its one argument (never through a shell)
//   and the folder opened. The name must be one plain folder name, because the folder is
//   removed with its content before the render.
// - UploadTurnable: 32 frames and the gallery page "RenderedImages/upload.html".
// - UploadTurnableYouTube: up to 512 frames and the video page of YouTube (0) or Vimeo (1).
//
// A page holds every frame as a hidden form field, the file in Base64 (RFC 4648, "="
// padding), and is made only when every frame file opens and the page was written whole.
// Main thread only: the render runs inside the callback and presents its own frames.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cStr.h"

#include <cstdint>

class BinStream;

// The frame render's settings, kept in "TurnRender.xml".
class TurnScr : public BaseClass {
public:
    PELM_CLASS_BASICS(TurnScr)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // The outline follows the resolution; a frame count of 0 or less becomes 1. Answers false.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;

    int32_t NumFramesInSequence = 64;
    int32_t FrameResolutionX = 640;
    int32_t FrameResolutionY = 480;
    bool StoreAlphaChannel = false;
    _str SequenceName{"render"};
    _str PostRenderCommand;
    bool PassFolderToCommand = true;
    bool OpenPicturesFolder = true;
};

// The video turntable's settings, for the run only.
class TurnYT : public BaseClass {
public:
    PELM_CLASS_BASICS(TurnYT)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // The outline is 1280 x 720 for resolution 1, else 640 x 480; frames are kept in 1 .. 512.
    // Answers false.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;

    int32_t NumFramesInSequence = 64;
    int32_t FrameResolution = 0; // "YT_FrameResolution": 0 "640x480", 1 "1280x720"
};

extern TurnScr TSC;
extern TurnYT YTparams;
// The video service of the video page: 0 YouTube, 1 Vimeo.
extern int CurYSet;
// Where both pages post their frames (the form's action); empty until configured.
extern comms::cStr TurntableUploadEndpoint;

// The page templates. line_begin2 is a format taking the field number; the Base64 text, the
// closing quotation mark and "\">\n" follow it.
extern const char *const turn_mail_begin2;
extern const char *const line_begin2;
extern const char *const turn_mail_end2;
extern const char *const turn_mail_begin3[2];
extern const char *const turn_mail_mid3[2];
extern const char *const turn_mail_end3[2];

void RenderTurnableScr();
void UploadTurnable();
void UploadTurnableYouTube(int Service);
// The wizards' closing callbacks: 2 ("Cancel") only removes the outline.
void UplTurn4(int Code);
void UplTurn2(int Code);
void UplTurn3(int Code);
// Removes "RenderedImages/temp_turn" of the work folder with its content and makes it again.
void DeleteTempTurn();

// One folder name that stays inside "RenderedImages/": not empty, no separator, not "." or
// "..", no control byte.
bool IsPlainFolderName(const char *Name);
// The absolute folder of the sequence Name in the work folder, with a trailing '/'.
comms::cStr TurnFolder(const char *Name);
// Writes the gallery page (Video false) or the video page of CurYSet for Frames frames of
// "RenderedImages/temp_turn/" into Page. False, with a log line and nothing left at Page,
// when a frame does not open or the page could not be written whole.
bool WriteTurnPage(const char *Page, int Frames, bool Video);
