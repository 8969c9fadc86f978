// Built-in error texts and the qke.qkn table. Built-in texts always win over the file's.
#include <array>
#include <mutex>

#include "core/base/byte_reader.h"
#include "core/errors/error_report.h"

namespace {
// A text compiled into the program for one error number; GetErrorText checks these before anything
// loaded from qke.qkn.
struct BuiltinText {
    ErrorCode code;
    const char* text;
};

// "■ライセンスについて" and the notices of the libraries the program uses.
constexpr const char kLicenceNotice[] =
    "\x81\xa1\x83\x89\x83""C\x83Z\x83\x93\x83X\x82\xc9\x82\xc2\x82\xa2\x82\xc4\n"
    "\n"
    "Ogg Vorbis (libogg, libvorbis, libvorbisfile)\n"
    "Copyright (c) 2002-2020 Xiph.org Foundation\n"
    "Redistribution and use in source and binary forms, with or without modification, are permitted "
    "provided that the BSD-style conditions of the Xiph.org licence are met.\n"
    "\n"
    "PNG (libspng, libpng)\n"
    "Copyright (c) 2018-2023 Randy; libpng Copyright (c) 1995-2023 The PNG Reference Library Authors.\n"
    "Provided 'as is', without warranty of any kind.\n"
    "\n"
    "zlib format (libdeflate)\n"
    "Copyright 2016 Eric Biggers. Permission is hereby granted, free of charge, to any person obtaining "
    "a copy of this software (MIT licence).\n";

// Searched linearly on every lookup. Entry 100000 holds the licence notice; the others are formats
// whose %s and %d are filled by SafeFormat from the reporter's arguments.
constexpr BuiltinText kBuiltinTexts[] = {
    {100000, kLicenceNotice},
    // メモリ不足です。
    {100010, "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc5\x82\xb7\x81""B"},
    // [%s]ファイルを\n読み込めませんでした。
    {104010, "[%s]\x83t\x83@\x83""C\x83\x8b\x82\xf0\n\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B"},
    // メモリ不足のため[%s]ファイルを\n読み込めませんでした。
    {104030, "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xcc\x82\xbd\x82\xdf[%s]\x83t\x83@\x83""C\x83\x8b\x82\xf0\n\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B"},
    // [%s]ファイルが\n存在しません。
    {104060, "[%s]\x83t\x83@\x83""C\x83\x8b\x82\xaa\n\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81""B"},
    // パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s
    {104100, "\x83p\x83""b\x83N\x83t\x83@\x83""C\x83\x8b\x92\x86\x82\xc9\x94j\x91\xb9\x83t\x83@\x83""C\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb5\x82\xbd\x81""B\n\nPacFile = %s\nFile = %s"},
    // フォルダの数が多すぎます。
    {104110, "\x83t\x83H\x83\x8b\x83_\x82\xcc\x90\x94\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81""B"},
    // フォルダの階層が深すぎます。
    {104111, "\x83t\x83H\x83\x8b\x83_\x82\xcc\x8aK\x91w\x82\xaa\x90[\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81""B"},
    // パックファイル仕様が現在の仕様と一致しません。\n\n[%s]
    {104120, "\x83p\x83""b\x83N\x83t\x83@\x83""C\x83\x8b\x8e""d\x97l\x82\xaa\x8c\xbb\x8d\xdd\x82\xcc\x8e""d\x97l\x82\xc6\x88\xea\x92v\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81""B\n\n[%s]"},
    // パックファイルを同時に扱えるのは %d 個までです。
    {104130, "\x83p\x83""b\x83N\x83t\x83@\x83""C\x83\x8b\x82\xf0\x93\xaf\x8e\x9e\x82\xc9\x88\xb5\x82\xa6\x82\xe9\x82\xcc\x82\xcd %d \x8c\xc2\x82\xdc\x82\xc5\x82\xc5\x82\xb7\x81""B"},
    // パックファイル内に含まれるファイルが、合計 %d 個を超えました。
    {104140, "\x83p\x83""b\x83N\x83t\x83@\x83""C\x83\x8b\x93\xe0\x82\xc9\x8a\xdc\x82\xdc\x82\xea\x82\xe9\x83t\x83@\x83""C\x83\x8b\x82\xaa\x81""A\x8d\x87\x8cv %d \x8c\xc2\x82\xf0\x92\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81""B"},
    // パックファイル内のファイル\n[%s]が\n重複しています。
    {104150, "\x83p\x83""b\x83N\x83t\x83@\x83""C\x83\x8b\x93\xe0\x82\xcc\x83t\x83@\x83""C\x83\x8b\n[%s]\x82\xaa\n\x8f""d\x95\xa1\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81""B"},
    // メモリ不足により\n[%s]ファイルを展開出来ませんでした。
    {106010, "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc9\x82\xe6\x82\xe8\n[%s]\x83t\x83@\x83""C\x83\x8b\x82\xf0\x93W\x8aJ\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B"},
    // [内部エラー]\n\nデータが壊れています。\n\n[%s]
    {900000, "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83""f\x81[\x83^\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81""B\n\n[%s]"},
    // [内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。
    {900040, "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83o\x83""b\x83t\x83@\x95s\x91\xab\x82\xc9\x82\xe6\x82\xe8\n[%s]\x83t\x83@\x83""C\x83\x8b\x82\xf0\x93W\x8aJ\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B"},
    // [内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。
    {901040, "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83p\x83""b\x83N\x83t\x83@\x83""C\x83\x8b[%s]\x82\xaa\n\x83I\x81[\x83v\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B"},
};

// [内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。
constexpr const char kInternalErrorText[] =
    "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83G\x83\x89\x81[\x95\xb6\x8e\x9a\x97\xf1\x82\xcc\x8ew\x92\xe8\x83~\x83X\x82\xc5\x82\xb7\x81""B\n\x83V\x83X\x83""e\x83\x80\x8aJ\x94\xad\x8e\xd2\x82\xdc\x82\xc5\x82\xa8\x96\xe2\x82\xa2\x8d\x87\x82\xed\x82\xb9\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81""B";

// The loaded file and the pairs read from it. The string_views in pairs point into file, so file
// must stay unchanged for as long as the pairs are in use.
struct ErrorTextTable {
    std::vector<uint8_t> file;  // texts point into it; kept for the program's life
    std::vector<std::pair<ErrorCode, std::string_view>> pairs;
};

// Guards g_ErrorTexts; the built-in table is constant and is read without the lock.
std::mutex g_TableMutex;
ErrorTextTable g_ErrorTexts;
}  // namespace

// Reads a 32-bit count at offset 8, then, from offset 16, pairs of a 32-bit code and a
// NUL-terminated text. If seeking to 8, reading the count or seeking to 16 fails, it returns 0
// with an empty table, though the data is still kept.
size_t SetErrorTextFile(std::vector<uint8_t> fileData) {
    std::lock_guard lock(g_TableMutex);
    g_ErrorTexts.file = std::move(fileData);
    g_ErrorTexts.pairs.clear();
    // The reader works on the member just moved in, so the text views point at storage that
    // outlives this call.
    ByteReader r(g_ErrorTexts.file);
    uint32_t count = 0;
    if (!r.seek(8) || !r.u32(count) || !r.seek(16)) return 0;
    // Pairs past the 256 slots are ignored, as are pairs cut off by the end of the file.
    for (uint32_t i = 0; i < count && i < kErrorTextPairs; ++i) {
        int32_t code;
        std::string_view text;
        // A code or text that runs past the end stops the whole read: count 5 with the third text
        // lacking its NUL keeps 2 pairs, and count 300 stops after 256.
        if (!r.i32(code) || !r.cstring(text)) break;
        // Duplicate codes are all kept; GetErrorText returns the first of them in file order.
        g_ErrorTexts.pairs.emplace_back(code, text);
    }
    return g_ErrorTexts.pairs.size();
}

void ClearErrorTexts() {
    std::lock_guard lock(g_TableMutex);
    // Resets the bytes and the pairs together, so no pair is left pointing into replaced data.
    g_ErrorTexts = {};
}

// Looks in the built-in table first, then the file's pairs in file order, then falls back to the
// internal-error text, so an unknown code never gives an empty format.
std::string_view GetErrorText(ErrorCode code) {
    for (const BuiltinText& b : kBuiltinTexts)
        if (b.code == code) return b.text;
    // The view returned from the file outlives the lock; it stays valid until SetErrorTextFile or
    // ClearErrorTexts replaces the table.
    std::lock_guard lock(g_TableMutex);
    for (const auto& [c, text] : g_ErrorTexts.pairs)
        if (c == code) return text;
    // The fallback text has no placeholders, so any arguments passed with the unknown code are
    // left unused.
    return kInternalErrorText;
}
