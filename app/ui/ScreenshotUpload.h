// Publishing what is on screen. UploadScreenshot only records the request; the next
// UploadScreenshotProcess (the interface widget's draw calls it every frame) takes the
// screenshot, saves it as "Temp/screen.jpg" in the work folder, lets the user choose a crop and
// type three captions in a modal box, stamps the captions onto the crop, saves that over
// "Temp/screen.jpg" and opens "Temp/upload.html" beside it in the browser: a page that posts
// the image in Base64 (the hidden field "image64" of the form "imageUpload") to UploadEndpoint
// as soon as it is opened.
//
// The crop (GlobalRC, window pixels, y down) and the captions (su_par) are kept for the run, so
// a second upload offers the first one's choices.
//
// Main thread only: the crop box runs further frames of the program while it is open.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "app/render/Rct.h"
#include "comms/core/cStr.h"

class BinStream;

// The captions of an upload, edited in the crop box.
class ScrUploadParams : public BaseClass {
public:
    PELM_CLASS_BASICS(ScrUploadParams)
    bool CheckDirectCasting() override { return true; }
    // "CaptionText", "CentralText" and "BrandingText", once per run.
    void RegisterMembers() override;

    _str CaptionText;
    _str CentralText;
    _str BrandingText;
};
extern ScrUploadParams su_par;

// Set by a request, cleared when the upload starts.
extern bool DoUpload;
// The crop in window pixels {x, y, width, height}; all zeros until the first crop box, which
// then offers the whole window.
extern Rct GlobalRC;
// The crop corner being dragged: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right; -1
// none.
extern int GRC_capture;
// Where the page posts the image (the form's action). Starts as $PELM_UPLOAD_ENDPOINT when
// that is set, else as the maker's https address; callers may change it at any time.
extern comms::cStr UploadEndpoint;

void UploadScreenshot();
// Runs a requested upload; nothing without a request. Every way the upload stops early is
// logged; the screenshot file stays in "Temp" then.
void UploadScreenshotProcess();

// The crop box for the screenshot file at Path: the crop chosen, or all zeros when the box was
// cancelled or the image cannot be loaded as a texture.
Rct ChooseCropSize(const char *Path);
// Draw callback of the crop box's image (the draw pass's current widget): the crop's outline
// and corners, which the left button drags. Answers false.
bool DrawGRC();

// Writes "Temp/upload.html" for the file at Path and opens it. The page is opened only when it
// was written completely: a file that cannot be read, or a page that cannot be written, logs
// and opens nothing.
void SendFile(const char *Path);

// Appends the Base64 form of every byte In still delivers to Out (standard alphabet and "="
// padding, no line breaks). Reads in groups of three bytes; answers the characters written.
uint64_t WriteBase64(BinStream &In, BinStream &Out);
