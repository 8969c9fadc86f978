// The picture-decode thread: every picture file a layer or the pre-load cache loads is decoded on
// this one thread, one request at a time, while the requester waits. Requesters are serialised by
// the decode lock. The thread stops on the service-stop signal (or StopPictureDecodeThread) and
// answers the request in hand first; while it does not run, a request is decoded on the caller's
// thread under the same lock, so no requester is ever left waiting.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "layers/pictures/decoded_picture.h"

// The default decoder's options (layers/pictures/picture_decoders.h). Declared only, so that this header
// mixes with core/file_buffer.h, whose format names clash with the decoders' own.
struct DecodeOptions;

// Room of the request's copy of the picture name (messages only), NUL included.
constexpr size_t kDecodeRequestNameBytes = 1024;

// A unit of work the thread runs for a requester; returns the requester's result.
using PictureDecodeJob = int (*)(void* context);

// Runs job(context) on the decode thread and returns its result.
int RunPictureDecodeJob(PictureDecodeJob job, void* context);

// Decodes the file bytes by format code into out on the decode thread, then raises on the
// requester's thread what the decoder asks to report (message box first, then the numbered error).
// Returns the decoder's result: 0 with out filled, non-zero with out empty.
int RequestPictureDecode(std::string_view name, std::span<const uint8_t> file, int formatCode,
                         DecodedPicture& out);

// What RequestPictureDecode decodes with. The default is DecodePicture with the options below;
// tests put their own here (null restores the default).
using PictureDecodeFn = int (*)(std::span<const uint8_t> file, int formatCode, std::string_view name,
                                DecodedPicture& out, DecodeReport& report);
void SetPictureDecodeFunction(PictureDecodeFn fn);
// Options of the default decoder: the WebP switch and the QKG decoder.
void SetPictureDecodeOptions(const DecodeOptions& options);
DecodeOptions GetPictureDecodeOptions();

// Hands a decoder's report to the error reporters: the message box (empty caption), then the
// numbered error through the reporter the report names.
void RaiseDecodeReport(const DecodeReport& report);

// Starts the thread. 0; -1 when it already runs, or after a message box when it cannot start.
int StartPictureDecodeThread();
// Ends the thread after it answered any request in hand and joins it; safe when it does not run.
void StopPictureDecodeThread();
bool PictureDecodeThreadRunning();
