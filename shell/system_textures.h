// The program's fixed set of texture objects, addressed by slot number -5 ... 34,
// and the loading of the system images into them at each display
// initialisation. Some slots are aliases: they hold the object of another
// slot and are only ever emptied, never deleted through.
#pragma once

#include "graphics/texture.h"
#include "platform/types.h"

constexpr int TextureSlotFirst = -5;
constexpr int TextureSlotLast = 34;
constexpr int TextureSlotCount = TextureSlotLast - TextureSlotFirst + 1;

// Named slots.
constexpr int SlotStagedSceneTarget = -5; // render target of the staged half of the scene
constexpr int SlotFreeTextLayer = -4;     // the free-text layer of the text objects
constexpr int SlotSceneTarget = -3;       // render target of the scene (its shown half)
constexpr int SlotStagedLayers = -2;      // -2 ... 1: aliases of 2 ... 5
constexpr int SlotStagedLayerTextures = 2;
constexpr int SlotStagedBackground = 6;
constexpr int SlotShownLayers = 7; // 7 ... 10: aliases of 11 ... 14
constexpr int SlotShownLayerTextures = 11;
constexpr int SlotShownBackground = 15;
constexpr int SlotSystemSheet = 16; // cursor, wait mark, buttons
constexpr int SlotFrames = 17;      // 17 ... 20: aliases of 25 ... 28
constexpr int SlotFramesLit = 21;   // 21 ... 24: aliases of 29 ... 32
constexpr int SlotFrameTextures = 25;
constexpr int SlotFrameLitTextures = 29;
constexpr int SlotTextLayer = 33;      // text of the screens and the message window
constexpr int SlotThumbnailAtlas = 34; // render target of the save thumbnails
constexpr int FrameImageCount = 4;
constexpr int LayerTextureSize = 1024;

// The slots' storage; index it through TextureSlots[-5 ... 34].
extern CTexture* TextureSlotStore[TextureSlotCount];
inline constexpr CTexture** TextureSlots = TextureSlotStore - TextureSlotFirst;

// 1 for the slots that hold another slot's object.
int IsAliasTextureSlot(int slot);

// Gives every slot that is not an alias an empty CTexture object.
void CreateTextureObjects();
// Empties the alias slots without deleting anything through them.
void ClearAliasTextureSlots();
// Deletes the objects of all slots that are not aliases (call
// ClearAliasTextureSlots first) and empties them.
void DeleteTextureObjects();

// Starts decoding the system sheet and the frame images of the SYSTEM folder
// (DataFolders, SystemFileName and FrameImageName as they are now) on a worker
// thread, so that the next LoadSystemTextures finds them decoded and the
// start-up does its other work meanwhile. Nothing but the decoding is done
// ahead: the textures, and the fallbacks of images that did not decode, are
// made by LoadSystemTextures as ever.
void StartSystemImageDecode();
// Joins that worker and drops what it decoded and no load took (LoadSystemTextures
// does this when it ends; a start-up that ends before its display does it too).
void FinishSystemImageDecode();

// Creates the slots' textures on Device and loads the system images into
// slot 16 and the frame images into 25 ... 32. 0, or the failure of the first
// texture that could not be created (the later slots are then not made). A
// missing image is not a failure: it becomes an empty 1 x 1 texture. With a
// save or load page shown, its thumbnails' rebuild starts again.
HRESULT LoadSystemTextures();
