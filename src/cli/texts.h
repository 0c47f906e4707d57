// What the verbs say to people, in Chinese or English from one table.
#pragma once

#include <fmt/format.h>

#include <string>

enum class Language { Chinese, English };

// Chinese when the locale the user chose (LC_ALL, LC_MESSAGES, LANG, in that
// order, as the C library reads them) names Chinese; English otherwise.
Language language_from_environment();
Language language_from_locale(const std::string& locale);

enum class Text {
    // The verbs and their options, for --help.
    ProgramAbout,
    VerbConvert,
    VerbMerge,
    VerbSplit,
    VerbCut,
    VerbResize,
    VerbRotate,
    VerbMirror,
    VerbVolume,
    VerbBitrate,
    VerbGif,
    VerbWatermark,
    VerbInfo,
    OptionFiles,
    OptionFilesFrom,
    OptionJobs,
    OptionJson,
    OptionTo,
    OptionOutput,
    OptionConvert,
    OptionEvery,
    OptionExact,
    OptionFast,
    OptionFrom,
    OptionUntil,
    OptionSize,
    OptionAngle,
    OptionHorizontal,
    OptionVertical,
    OptionFactor,
    OptionKbps,
    OptionFps,
    OptionWidth,
    OptionSeconds,
    OptionText,
    OptionColor,
    OptionFontSize,
    OptionImage,
    OptionPosition,
    OptionOpacity,
    OptionX,
    OptionY,
    HelpUsage,
    HelpOptions,
    HelpSubcommands,
    HelpPositionals,
    HelpFlag,
    // Usage faults (exit status 2).
    UsageError,
    UsageHint,
    NoFiles,
    FileListUnreadable,
    FileListTooLong,
    FileListNameTooLong,
    FileListNulByte,
    NameTooLong,
    OneFileOnly,
    // Jobs and their ends.
    Plan,
    Done,
    Failed,
    Cancelled,
    TimeLeft,
    Summary,
    Interrupted,
    MergeNeedsConvert,
    OutputExists,
    ResultKeepsName,
    MergeExtension,
    InternalError,
    // The information of a file.
    InfoDuration,
    InfoVideo,
    InfoAudio,
    InfoNone,
    Count_
};

// The text itself, with {} where values go.
const char* text_of(Text text, Language language);

template <typename... Values>
std::string say(Language language, Text text, Values&&... values) {
    return fmt::format(fmt::runtime(text_of(text, language)), std::forward<Values>(values)...);
}
