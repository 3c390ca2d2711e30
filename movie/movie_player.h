// CMoviePlayer: plays one movie file full screen through a filter graph whose
// video sink is the texture renderer, with the sound through the default
// audio renderer; and the globals that tie it to the rest of the program.
#pragma once

#include "platform/d3d8.h"
#include "platform/dshow.h"

class CMoviePlayer {
public:
    CMoviePlayer();
    ~CMoviePlayer();
    // Builds and runs the graph for the file at path (UTF-16).
    HRESULT Open(IDirect3DDevice8* device, LPCWSTR path);
    // Stops the graph and releases the graph interfaces and the renderer.
    void Cleanup();
    // 1 while playing and the position is before the stop time.
    int IsPlaying();
    HRESULT Stop();
    // The frame texture with a reference added (NULL when there is none).
    HRESULT GetTexture(IDirect3DTexture8** texture);

    IDirect3DDevice8* Device;
    IDirect3DTexture8* FrameTexture;
    IGraphBuilder* Graph;
    IMediaControl* Control;
    IMediaPosition* Position;
    IBaseFilter* Renderer;
    int Playing;
};

// The one player: made by CreateMainWindow, made anew before every movie by
// the play-movie opcode, deleted by ReleaseDeviceObjects. Main thread.
extern CMoviePlayer* MoviePlayer;
// The current or last movie's frame texture, one reference held; drawn by
// the frame composer under MovieFrameLock. Main thread.
extern IDirect3DTexture8* MovieTexture;
