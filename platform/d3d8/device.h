// Inside the Direct3D 8 area: making the device on a GL context.
#pragma once

#include "platform/d3d8.h"
#include "platform/d3d8/gl_context.h"

// A new device on the context (current on this thread) with the presentation
// parameters, its GL pipeline and back buffer made; NULL when GL refuses.
IDirect3DDevice8* D3D8StartDevice(GlContextRef gl, const D3DPRESENT_PARAMETERS& params);
