// Drops: files go to the drop hook; texts naming an image go through a bounded http(s)
// download and the image codec of their extension; other texts go to the address hook.
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/main/cMacInput.h"
#include "comms/main/cMacMain.h"

#include <SDL.h>
#include <curl/curl.h>

using namespace comms;

// The one buffer for downloads: emptied at each drop, filled by cMacMain_DropWrite and read by the
// image codec. It holds a single transfer at a time.
cFile cMacMain_DropFile;
// 64 << 20 is 67108864 bytes. A download of exactly this size still passes.
long long cMacMain_DropLimits::MaxBytes = 64ll << 20;
long cMacMain_DropLimits::MaxSeconds = 120;

namespace {

// Set by the write callback, because curl reports a refused write as a plain write error; the flag
// lets the warning name the size.
bool s_OverLimit = false;

// Only the first 7 or 8 characters are compared, ignoring case.
bool IsWebAddress(const cStr &Url) {
    return cStr::CompareNoCase(Url.ToCharPtr(), "http://", 7) == 0 ||
           cStr::CompareNoCase(Url.ToCharPtr(), "https://", 8) == 0;
}

// The drop point becomes the engine's mouse position; whatever was queued is consumed.
void MoveToDropPoint() {
    int x = 0, y = 0, h = 0;
    SDL_GetMouseState(&x, &y);
    if (SDL_Window *Wnd = cMacMain_GetWindowRef()) {
        SDL_GetWindowSize(Wnd, nullptr, &h);
    }
    auto *Ev = new cInput::Event;
    Ev->Kind = cInput::KindMove;
    // SDL counts y from the top, the engine from the bottom: y 100 in a window 600 high becomes
    // 500.
    Ev->MousePos = cVec2((float)x, (float)(h - y));
    cInput::AddEvent(Ev);
    // Empties the queue, the move just added included, and deletes each event taken.
    while (cInput::Event *Taken = cInput::GetEvent()) {
        delete Taken;
    }
}

void DropText(const char *Data) {
    cStr Text(Data);
    // Cut so that the extension is read from the name: "a.png?size=2" gives "png". The code below
    // uses the shortened text.
    const int Query = Text.IndexOf("?");
    if (Query >= 0) {
        Text.Remove(Query, Text.Length() - Query);
    }
    const cStr Extension = Text.GetFileExtension();
    cIO::ImageCodec *Codec = nullptr;
    if (!Extension.IsEmpty()) {
        for (const cIO::ImageCodecInfo &Info : cIO::GetImageCodecs()) {
            if (cStr::EqualsNoCase(&Info.Name, &Extension)) {
                Codec = Info.Codec;
                break;
            }
        }
    }
    // Without an image to decode into, even an image address goes to the address hook.
    if (Codec == nullptr || cMacMain_Hooks::DropImage == nullptr) {
        if (cMacMain_Hooks::OnDropURL != nullptr) {
            cMacMain_Hooks::OnDropURL(Text.ToCharPtr());
        }
        return;
    }
    if (!cMacMain_DownloadDrop(Text.ToCharPtr())) {
        return;
    }
    // The decoder has to start at the first byte.
    cMacMain_DropFile.SetPosition(0);
    if (!Codec->Decode(cMacMain_DropFile, cMacMain_Hooks::DropImage)) {
        cLog::Warning("The image dropped from \"%s\" could not be decoded", Text.ToCharPtr());
        return;
    }
    if (cMacMain_Hooks::OnDrop != nullptr) {
        // Null tells the hook that an image arrived; a dropped file passes its path.
        cMacMain_Hooks::OnDrop(nullptr);
    }
    cMacMain_ActivateWindow();
}

int Progress(void *, curl_off_t, curl_off_t Now, curl_off_t, curl_off_t) {
    if (cMacMain_Hooks::OnDownloadProgress == nullptr) {
        return 0;
    }
    // Counts past the int range are held at its maximum. The result is inverted because the hook
    // answers true to go on, while curl stops on non-zero.
    const int Bytes = Now > 0x7FFFFFFF ? 0x7FFFFFFF : (int)Now;
    return cMacMain_Hooks::OnDownloadProgress(Bytes) ? 0 : 1;
}

} // namespace

// Returning less than it was offered makes curl abort the transfer. curl passes Size as 1, so
// Count is the byte count it expects back.
size_t cMacMain_DropWrite(void *Data, size_t Size, size_t Count, void *) {
    const size_t Bytes = Size * Count;
    if ((long long)(cMacMain_DropFile.GetSize() + Bytes) > cMacMain_DropLimits::MaxBytes) {
        s_OverLimit = true;
        return 0;
    }
    cMacMain_DropFile.GetData().AddRange(static_cast<const unsigned char *>(Data), (int)Bytes);
    return Count;
}

// Blocks until the transfer ends. On success the bytes are in cMacMain_DropFile, on failure that
// is empty.
bool cMacMain_DownloadDrop(const char *Url) {
    cMacMain_DropFile.Clear();
    const cStr Address(Url);
    if (!IsWebAddress(Address)) {
        cLog::Warning("Refused to download \"%s\": only http and https addresses are fetched", Url);
        return false;
    }
    // Runs once per process; a failure is kept, and later downloads are refused too.
    static const bool Ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL *Easy = Ready ? curl_easy_init() : nullptr;
    CURLM *Multi = Easy != nullptr ? curl_multi_init() : nullptr;
    if (Multi == nullptr) {
        cLog::Warning("Could not start a download");
        if (Easy != nullptr) {
            curl_easy_cleanup(Easy);
        }
        return false;
    }
    s_OverLimit = false;
    curl_easy_setopt(Easy, CURLOPT_URL, Url);
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, cMacMain_DropWrite);
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // The prefix test above sees only the first address, so redirects need their own limit.
    curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(Easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this the page sent with a 404 would count as the image.
    curl_easy_setopt(Easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(Easy, CURLOPT_TIMEOUT, cMacMain_DropLimits::MaxSeconds);
    // Works on the size the server announces; cMacMain_DropWrite catches transfers that announce
    // none.
    curl_easy_setopt(Easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)cMacMain_DropLimits::MaxBytes);
    curl_easy_setopt(Easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(Easy, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_multi_add_handle(Multi, Easy);

    // The frame loop is not frozen in silence: the progress hook runs on every pass and may
    // stop the transfer.
    int Running = 1;
    while (Running > 0) {
        if (curl_multi_perform(Multi, &Running) != CURLM_OK) {
            break;
        }
        if (Running > 0) {
            // Waits at most 50 ms for network activity, so the progress hook keeps being called on
            // a stalled connection.
            curl_multi_poll(Multi, nullptr, 0, 50, nullptr);
        }
    }
    // Starts as a failure, so leaving the loop early without a finished message is not taken for
    // success.
    CURLcode Result = CURLE_FAILED_INIT;
    int Left = 0;
    while (CURLMsg *Msg = curl_multi_info_read(Multi, &Left)) {
        if (Msg->msg == CURLMSG_DONE) {
            Result = Msg->data.result;
        }
    }
    // The easy handle has to leave the multi handle before either is cleaned up.
    curl_multi_remove_handle(Multi, Easy);
    curl_easy_cleanup(Easy);
    curl_multi_cleanup(Multi);

    if (Result == CURLE_OK) {
        return true;
    }
    if (s_OverLimit || Result == CURLE_FILESIZE_EXCEEDED) {
        cLog::Warning("Download of \"%s\" stopped: larger than %lld bytes", Url, cMacMain_DropLimits::MaxBytes);
    } else {
        cLog::Warning("Download of \"%s\" failed: %s", Url, curl_easy_strerror(Result));
    }
    cMacMain_DropFile.Clear();
    return false;
}

void cMacMain_ReceiveHandler(const SDL_Event &Event) {
    if (Event.type != SDL_DROPFILE && Event.type != SDL_DROPTEXT) {
        return;
    }
    char *Data = Event.drop.file;
    cMacMain_DropFile.Clear();
    if (cMacMain_Hooks::DropImage != nullptr) {
        cMacMain_Hooks::DropImage->Free();
    }
    MoveToDropPoint();
    if (Data != nullptr) {
        if (Event.type == SDL_DROPFILE) {
            if (cMacMain_Hooks::OnDrop != nullptr) {
                cMacMain_Hooks::OnDrop(Data);
            }
            cMacMain_ActivateWindow();
        } else if (SDL_strlen(Data) <= 4095) {
            // Longer texts are ignored without a log line.
            DropText(Data);
        }
    }
    // SDL leaves the dropped string to the receiver. It is gone after this, so a hook that needs
    // it later must copy it.
    SDL_free(Data);
}
