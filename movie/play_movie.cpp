// The play-movie opcode: the movie is played from the AVI data folder by a
// new player, and the script waits for its end.
#include "movie/play_movie.h"

#include "graphics/graphics_device.h"
#include "movie/movie_mode.h"
#include "movie/movie_player.h"
#include "platform/dshow.h"
#include "platform/files.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/data_folders.h"

void OpPlayMovie() {
    char name[256]; // a pstr holds at most 255 bytes
    FetchString(name, sizeof name);
    if (Script.LabelSearch) return;
    // 1. A skipping player sees no movie.
    if (Script.ClickSkip || SkipMode) return;
    // 2. The path, in UTF-16 from the game's code page. A name that is not a
    // plain file name, or a path too long for its buffer, is not found.
    char path[2 * MAX_PATH];
    WCHAR wide[2 * MAX_PATH];
    int found = IsSafeFileName(name) &&
                FormatCp932(path, sizeof path, "%s\\%s", DataFolders[DataFolderAvi], name) &&
                MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 2 * MAX_PATH) > 0;
    // 3. A new player for every movie.
    delete MoviePlayer;
    MoviePlayer = new CMoviePlayer();
    HRESULT hr = VFW_E_NOT_FOUND;
    if (found) hr = MoviePlayer->Open(Device ? Device->D3DDevice : nullptr, wide);
    if (MovieTexture) MovieTexture->Release();
    MovieTexture = nullptr;
    MoviePlayer->GetTexture(&MovieTexture);
    // 4. Movie mode and the wait only for a movie that plays.
    if (SUCCEEDED(hr)) {
        MovieMode = 1;
        Script.WaitState = WaitMovie;
    } else {
        Script.WaitState = WaitNone;
    }
}
