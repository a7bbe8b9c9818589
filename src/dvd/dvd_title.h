// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace wavelorn {

// The title description the DVD plug-in fills; its layout is fixed by the plug-in's interface.
#pragma pack(push, 4)
struct DvdAudioStream {
    int32_t StreamType;
    int32_t StreamID;
    int32_t SampleRate;
    int32_t Channels;
    char LanguageCode[4];
    char LanguageName[64];
};

struct DvdSubtitleStream {
    int32_t StreamType;
    int32_t StreamID;
    char LanguageCode[4];
    char LanguageName[64];
};

struct DvdTitle {
    double Length;
    int32_t VideoType;
    int32_t VideoID;
    int32_t FrameWidth;
    int32_t FrameHeight;
    int32_t Norm;
    int32_t Aspect;
    int32_t AudioCount;
    DvdAudioStream Audio[8];
    int32_t SubtitleCount;
    DvdSubtitleStream Subtitles[32];
    int32_t ChapterCount;
    int32_t reserved1;
    double ChapterLength[100];
    int32_t IsValid;
    int32_t reserved2;
};
#pragma pack(pop)

static_assert(sizeof(DvdAudioStream) == 84);
static_assert(offsetof(DvdAudioStream, StreamType) == 0);
static_assert(offsetof(DvdAudioStream, StreamID) == 4);
static_assert(offsetof(DvdAudioStream, SampleRate) == 8);
static_assert(offsetof(DvdAudioStream, Channels) == 12);
static_assert(offsetof(DvdAudioStream, LanguageCode) == 16);
static_assert(offsetof(DvdAudioStream, LanguageName) == 20);

static_assert(sizeof(DvdSubtitleStream) == 76);
static_assert(offsetof(DvdSubtitleStream, StreamType) == 0);
static_assert(offsetof(DvdSubtitleStream, StreamID) == 4);
static_assert(offsetof(DvdSubtitleStream, LanguageCode) == 8);
static_assert(offsetof(DvdSubtitleStream, LanguageName) == 12);

static_assert(offsetof(DvdTitle, Length) == 0);
static_assert(offsetof(DvdTitle, VideoType) == 8);
static_assert(offsetof(DvdTitle, VideoID) == 12);
static_assert(offsetof(DvdTitle, FrameWidth) == 16);
static_assert(offsetof(DvdTitle, FrameHeight) == 20);
static_assert(offsetof(DvdTitle, Norm) == 24);
static_assert(offsetof(DvdTitle, Aspect) == 28);
static_assert(offsetof(DvdTitle, AudioCount) == 32);
static_assert(offsetof(DvdTitle, Audio) == 36);
static_assert(offsetof(DvdTitle, SubtitleCount) == 708);
static_assert(offsetof(DvdTitle, Subtitles) == 712);
static_assert(offsetof(DvdTitle, ChapterCount) == 3144);
static_assert(offsetof(DvdTitle, ChapterLength) == 3152);
static_assert(offsetof(DvdTitle, IsValid) == 3952);
static_assert(sizeof(DvdTitle) == 3960);
static_assert(sizeof(double) == 8 && sizeof(int32_t) == 4);

// What the plug-in's title count is instead of a count when it finds no title: zero or less always
// meant none, so a program that knows only -1 still reads these as none. -1 is every other failure
// (and a reader that crashed or hung).
enum DvdEnumFailure : int32_t {
    DvdCannotOpen = -1,
    DvdPathMissing = -2,       // nothing at the path
    DvdNoVideoTs = -3,         // a folder without VIDEO_TS.IFO (or its backup)
    DvdNotRegularFile = -4,    // a pipe, socket or device where a disc file or image must be
    DvdNoTitleTable = -5,      // VIDEO_TS.IFO and its backup cannot be read or are damaged
    DvdDamagedTitleTable = -6, // more titles than a DVD holds
};

// A DVD item's title: the plug-in's description followed by what the user chose to take from it.
// Owned by the media item; never handed to the plug-in.
struct alignas(8) DvdTitleInfo {
    DvdTitle Info;
    int32_t Title = 0; // the title's zero-based index on the disc, as read
    int32_t FromChapter = 1;
    int32_t ToChapter = 1;
    int32_t AudioID = 0;    // the chosen audio stream's identifier; 0 for none
    int32_t SubtitleID = 0; // the subtitle stream burned into the picture; 0 for none
    int32_t AudioChannels = 2;
    bool Deinterlace = false;
};
static_assert(offsetof(DvdTitleInfo, Title) == 3960);
static_assert(sizeof(DvdTitleInfo) == 3992);

} // namespace wavelorn
