// The format dispatch of the picture-decode thread, and the formats that need no decoding.
#include "layers/pictures/picture_decoders.h"

// The bytes are ignored: out is emptied and the report gets kErrPsdRefused with the name through
// SetScriptErrorReport, so every PSD fails with -1.
int DecodePsd(std::span<const uint8_t>, std::string_view name, DecodedPicture& out, DecodeReport& report) {
    out = DecodedPicture{};
    SetScriptErrorReport(report, kErrPsdRefused, name);
    return -1;
}

int DecodeEmoteData(std::span<const uint8_t>, std::string_view name, DecodedPicture& out, DecodeReport& report) {
    out = DecodedPicture{};
    DecodedPicture picture;
    // The bytes are not read; the picture is a 2 x 2 pixel block from AllocDecodedPixels, and an
    // allocation failure returns -1 with out already empty.
    if (!AllocDecodedPixels(picture, 2, 2, name, report)) return -1;
    picture.emoteData = true;
    // Built in a local and moved into out only on success, so out never holds a half-made picture.
    out = std::move(picture);
    return 0;
}

DecodeReport EmoteLoadFailedReport(std::string_view name) {
    // "E-mote 読込に失敗しました. = "
    DecodeReport report;
    report.message = "E-mote \223\307\215\236\202\311\216\270\224s\202\265\202\334\202\265\202\275. = ";
    report.message.append(name);
    return report;
}

int DecodePicture(std::span<const uint8_t> file, int formatCode, std::string_view name, const DecodeOptions& options,
                  DecodedPicture& out, DecodeReport& report) {
    out = DecodedPicture{};
    int result = -1;
    switch (formatCode) {
        case kFormatBmp: result = DecodeBmp(file, name, out, report); break;
        case kFormatPng: result = DecodePng(file, name, out, report); break;
        case kFormatJpg: result = DecodeJpeg(file, name, out, report); break;
        case kFormatGif: result = DecodeGif(file, name, out, report); break;
        case kFormatPsd: result = DecodePsd(file, name, out, report); break;
        case kFormatQkg:
            // Without a QKG decoder in the options, result stays -1 and the report is untouched,
            // so the failure is silent, as it is for an unknown code.
            if (options.decodeQkg) result = options.decodeQkg(file, name, out, report);
            break;
        case kFormatPsb: result = DecodeEmoteData(file, name, out, report); break;
        case kFormatWebp: result = DecodeWebp(file, name, options.webpAvailable, out, report); break;
        default: break;
    }
    // Any non-zero result empties out again, whatever the decoder left there; only a successful
    // picture gets its transparent pixels normalised.
    if (result != 0) {
        out = DecodedPicture{};
        return result;
    }
    NormaliseTransparentPixels(out);
    return 0;
}
