/* The E-mote runtime's interface: what a runtime library ("ZEDiriz.dll" beside the program, with
 * "emotedriver.dll" next to it) exports and what the engine hands it. Plain C so that a runtime can
 * be built with any compiler.
 *
 * The library exports QkEmoteGetEntries; the engine calls it once with QK_EMOTE_INTERFACE_VERSION
 * and binds the table it returns (null: the runtime does not speak this version). Every entry must
 * be set, else the runtime is not used. Handles are the runtime's own values, 0 meaning none. Each
 * entry carries the number the runtime's Windows build exports it under. Floats are 32-bit.
 *
 * Every call comes from the thread that runs frames; the runtime needs no locks for the engine. */
#ifndef QOKARI_EMOTE_RUNTIME_ABI_H
#define QOKARI_EMOTE_RUNTIME_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QK_EMOTE_INTERFACE_VERSION 1u
#define QK_EMOTE_ENTRIES_SYMBOL "QkEmoteGetEntries"

typedef uintptr_t QkEmoteHandle;

/* The render target the runtime draws into: 32-bit BGRA pixels (0xAARRGGBB as a value), rows of
 * stride pixels, top row first. */
typedef struct QkEmoteTarget {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
} QkEmoteTarget;

enum { QK_EMOTE_WORLD = 0, QK_EMOTE_VIEW = 1, QK_EMOTE_PROJECTION = 2 };

/* The render device as the runtime sees it. */
typedef struct QkEmoteDevice {
    void* context;
    /* The current render target; 0, or -1 when there is none. */
    int32_t (*getRenderTarget)(void* context, QkEmoteTarget* out);
    /* The current transform of a kind above as 16 floats, row by row (row vectors); 0 or -1. */
    int32_t (*getTransform)(void* context, int32_t kind, float out[16]);
} QkEmoteDevice;

/* What the driver is made for: the device, then two zero words. */
typedef struct QkEmoteDriverSetup {
    const QkEmoteDevice* device;
    uintptr_t reserved1;
    uintptr_t reserved2;
} QkEmoteDriverSetup;

typedef struct QkEmoteEntries {
    uint32_t size; /* sizeof(QkEmoteEntries) as the runtime was built */
    QkEmoteHandle (*createDriver)(const QkEmoteDriverSetup* setup);                              /* 2 */
    int32_t (*deleteDriver)(QkEmoteHandle driver);                                               /* 102 */
    int32_t (*prepareDriver)(QkEmoteHandle driver, int32_t zero);                                /* 110 */
    /* Makes a player from a whole file in memory (the runtime keeps its own copy) and writes its
     * handle, 0 on failure. */
    int32_t (*createPlayer)(QkEmoteHandle driver, const void* data, uint32_t size, QkEmoteHandle* player); /* 119 */
    int32_t (*releasePlayer)(QkEmoteHandle player);                                              /* 202 */
    int32_t (*playerLoaded)(QkEmoteHandle player);                                               /* 205 */
    int32_t (*setParam1)(QkEmoteHandle player, float value);                                     /* 214 */
    int32_t (*setParam3)(QkEmoteHandle player, float value);                                     /* 216 */
    int32_t (*setParam2)(QkEmoteHandle player, float value);                                     /* 218 */
    int32_t (*setCoord)(QkEmoteHandle player, float x, float y, float zero1, float zero2);       /* 220 */
    int32_t (*setScale)(QkEmoteHandle player, float scale, float zero1, float zero2);            /* 222 */
    int32_t (*setRotation)(QkEmoteHandle player, float angle, float zero1, float zero2);         /* 224 */
    /* A named value (the script's Shift-JIS text as stored) reached over time (1/60 s). */
    int32_t (*setVariable)(QkEmoteHandle player, const char* name, float value, float time, float zero); /* 233 */
    int32_t (*startMotion)(QkEmoteHandle player, float a, float b, float c, float d, float e);  /* 235 */
    int32_t (*stopMotion)(QkEmoteHandle player);                                                 /* 236 */
    /* Timelines are named in UTF-8. */
    int32_t (*playTimeline)(QkEmoteHandle player, const char* name, int32_t flags);              /* 245 */
    int32_t (*timelinePlaying)(QkEmoteHandle player, const char* name); /* 246: 1 while one plays */
    int32_t (*stopTimeline)(QkEmoteHandle player, const char* name);                             /* 247 */
    int32_t (*skip)(QkEmoteHandle player);                                                       /* 253 */
    int32_t (*progress)(QkEmoteHandle player, float time); /* 254: time in 1/60 s */
    int32_t (*animating)(QkEmoteHandle player);            /* 255: 1 while the character moves */
    int32_t (*draw)(QkEmoteHandle player);                 /* 256: into the current render target */
} QkEmoteEntries;

typedef const QkEmoteEntries* (*QkEmoteGetEntriesFn)(uint32_t interfaceVersion);

#ifdef __cplusplus
}
#endif

#endif
