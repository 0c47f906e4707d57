/*
 * Holds the wording shown to the user as one compile-time table with a Chinese and an English
 * phrase per Text value, and picks the language from the environment. Lookup goes by position: a
 * Text value is used directly as the row number, so the table and the enum must list the same
 * entries in the same order, which two static assertions enforce. The language comes from the
 * first locale variable that is set, and callers then hand it to text_of, either directly for help
 * labels or through say, which fills in the values.
 */
#include "cli/texts.h"

#include <array>
#include <cstdlib>

namespace {

// The key takes no part in lookup; only in_order reads it, to prove that the row sits where
// text_of will look. Both phrases of a row get the same arguments from say, and since the format
// string is passed through fmt::runtime, a placeholder without an argument throws at run time, not
// at compile time. Numbered placeholders such as {1} and {0} let a phrase put its values in
// another order than the caller passes them.
struct Phrase {
    Text key;
    const char* chinese;
    const char* english;
};

// Kept in the order of Text; checked when the program starts (see text_of).
constexpr Phrase kPhrases[] = {
    {Text::ProgramAbout, "澄影视频工具箱：转换、合并、分割和修改视频",
     "Cying video toolbox: convert, merge, split and change videos"},
    {Text::VerbConvert, "把视频转换为另一种格式，或把声音提取为 MP3",
     "convert videos to another format, or extract their sound as MP3"},
    {Text::VerbMerge, "把多个视频按给出的顺序合并为一个",
     "join videos, in the order given, into one"},
    {Text::VerbSplit, "把视频分割为固定长度的片段", "split videos into pieces of a fixed length"},
    {Text::VerbCut, "截取视频的一段", "cut a stretch out of a video"},
    {Text::VerbResize, "修改视频尺寸", "change the picture size"},
    {Text::VerbRotate, "旋转视频画面", "rotate the picture"},
    {Text::VerbMirror, "翻转视频画面", "mirror the picture"},
    {Text::VerbVolume, "修改视频音量", "change the volume"},
    {Text::VerbBitrate, "修改视频码率（压缩文件大小）",
     "change the video bitrate (a smaller file)"},
    {Text::VerbGif, "从视频生成 GIF", "make a GIF of a video's beginning"},
    {Text::VerbWatermark, "给视频添加文字或图片水印", "add a text or picture watermark"},
    {Text::VerbInfo, "显示视频的属性", "show videos' properties"},
    {Text::OptionFiles, "视频文件；- 表示从标准输入读取文件列表（每行一个）",
     "video files; - reads a list of files (one per line) from standard input"},
    {Text::OptionFilesFrom, "从文件读取文件列表（每行一个；- 为标准输入）",
     "read the list of files (one per line) from this file (- for standard input)"},
    {Text::OptionJobs, "同时处理的文件数", "how many files are worked on at once"},
    {Text::OptionJson, "每个事件输出一行 JSON", "print one JSON object per event"},
    {Text::OptionTo, "目标格式", "target format"},
    {Text::OptionOutput, "结果文件或保存目录（默认在第一个文件旁边）",
     "result file or folder (by default beside the first file)"},
    {Text::OptionConvert, "需要时先转换与第一个文件不同的文件再合并",
     "convert the files unlike the first one when that is needed"},
    {Text::OptionEvery, "每段的长度：秒数（15、15s）或 分:秒",
     "length of each piece: seconds (15, 15s) or minutes:seconds"},
    {Text::OptionExact, "精确到帧（默认）：只重新编码首尾",
     "to the frame (the default): only the ends are re-encoded"},
    {Text::OptionFast, "快速：从关键帧开始，直接复制", "fast: from key frames, copied as they are"},
    {Text::OptionFrom, "开始时间 [[时:]分:]秒[.毫秒]", "start time [[hh:]mm:]ss[.mmm]"},
    {Text::OptionUntil, "结束时间 [[时:]分:]秒[.毫秒]", "end time [[hh:]mm:]ss[.mmm]"},
    {Text::OptionSize, "新尺寸，宽x高（奇数会加一）",
     "new size as WIDTHxHEIGHT (odd sides are raised by one)"},
    {Text::OptionAngle, "顺时针旋转的角度", "clockwise angle"},
    {Text::OptionHorizontal, "水平翻转", "mirror left to right"},
    {Text::OptionVertical, "垂直翻转", "mirror top to bottom"},
    {Text::OptionFactor, "音量倍数（0.5 减半，2 加倍）", "volume factor (0.5 halves, 2 doubles)"},
    {Text::OptionKbps, "视频码率（kb/s）", "video bitrate in kb/s"},
    {Text::OptionFps, "每秒帧数", "frames per second"},
    {Text::OptionWidth, "宽度（像素，高度按比例）", "width in pixels (the height follows)"},
    {Text::OptionSeconds, "从开头起的秒数（默认整个视频）",
     "seconds from the start (the whole video by default)"},
    {Text::OptionText, "水印文字", "watermark text"},
    {Text::OptionColor, "文字颜色 #rrggbb", "text colour as #rrggbb"},
    {Text::OptionFontSize, "文字大小", "text size"},
    {Text::OptionImage, "水印图片", "watermark picture"},
    {Text::OptionPosition, "位置", "position"},
    {Text::OptionOpacity, "不透明度（0–100）", "opacity (0–100)"},
    {Text::OptionX, "水平边距（像素）", "horizontal margin in pixels"},
    {Text::OptionY, "垂直边距（像素）", "vertical margin in pixels"},
    {Text::HelpUsage, "用法", "Usage"},
    {Text::HelpOptions, "选项", "Options"},
    {Text::HelpSubcommands, "命令", "Commands"},
    {Text::HelpPositionals, "参数", "Positionals"},
    {Text::HelpFlag, "显示此帮助并退出", "print this help and exit"},
    {Text::UsageError, "用法错误：{}", "usage error: {}"},
    {Text::UsageHint, "用 videotools {} --help 查看用法", "see videotools {} --help"},
    {Text::NoFiles, "没有给出文件", "no files given"},
    {Text::FileListUnreadable, "无法读取文件列表：{}", "cannot read the list of files: {}"},
    {Text::FileListTooLong, "文件多于 {} 个", "more than {} files"},
    {Text::FileListNameTooLong, "文件列表第 {} 行长于 {} 字节",
     "line {} of the list is longer than {} bytes"},
    {Text::FileListNulByte, "文件列表第 {} 行含有 NUL 字节，文件名不能含有它",
     "line {} of the list holds a NUL byte, which no file name can"},
    {Text::NameTooLong, "文件名长于 {1} 字节：{0}", "a name longer than {1} bytes: {0}"},
    {Text::OneFileOnly, "{} 一次只处理一个文件", "{} takes one file"},
    {Text::Plan, "计划：{}：{}", "plan: {}: {}"},
    {Text::Done, "完成：{} → {}", "done: {} -> {}"},
    {Text::Failed, "失败：{}：{}", "failed: {}: {}"},
    {Text::Cancelled, "已取消：{}", "cancelled: {}"},
    {Text::TimeLeft, "剩余 约 {}", "about {} left"},
    {Text::Summary, "{} 个完成，{} 个失败，{} 个已取消", "{} done, {} failed, {} cancelled"},
    {Text::Interrupted, "已中断，正在取消…", "interrupted, cancelling…"},
    {Text::MergeNeedsConvert, "加 --convert 先转换这些文件再合并",
     "add --convert to convert these files before the merge"},
    {Text::OutputExists, "结果文件已存在：{}", "the result file exists already: {}"},
    {Text::ResultKeepsName, "结果无法命名为 {}（{}），仍为 {}",
     "the result could not be named {} ({}); it stays {}"},
    {Text::MergeExtension, "合并结果是 {} 文件，-o 须用同样的扩展名",
     "the merge makes a {} file: -o must end in the same extension"},
    {Text::InternalError, "内部错误：{}", "internal error: {}"},
    {Text::InfoDuration, "时长", "duration"},
    {Text::InfoVideo, "画面", "video"},
    {Text::InfoAudio, "声音", "audio"},
    {Text::InfoNone, "无", "none"},
};
// Count_ stands last in the enum, so its value is the number of texts. This check is needed beside
// in_order, which looks only at rows that exist: with the last phrase missing it would still hold,
// and text_of would read past the end of the table.
static_assert(std::size(kPhrases) == static_cast<size_t>(Text::Count_), "one phrase per text");

// Compares each row's key with its index. If the rows for VerbConvert (1) and VerbMerge (2) were
// swapped, the loop would stop at i = 1, where the key is 2, and return false.
constexpr bool in_order() {
    for (size_t i = 0; i < std::size(kPhrases); ++i) {
        if (static_cast<size_t>(kPhrases[i].key) != i) return false;
    }
    return true;
}
static_assert(in_order(), "phrases in the order of Text");

}  // namespace

// Searching backwards from position 0 can match only at the very start, so this is a prefix test:
// "zh_CN.UTF-8" and "zh_TW" give Chinese, while "en_US.UTF-8", "C" and an empty string give
// English.
Language language_from_locale(const std::string& locale) {
    return locale.rfind("zh", 0) == 0 ? Language::Chinese : Language::English;
}

Language language_from_environment() {
    // The first variable with a value decides, even when it does not name Chinese:
    // LC_ALL=en_US.UTF-8 with LANG=zh_CN.UTF-8 gives English. An empty variable counts as unset
    // and the next one is tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return language_from_locale(value);
    }
    return Language::English;
}

// The index is not checked at run time, so text must be a real entry and not Count_. The pointer
// returned is to a string literal and stays valid for the whole run.
const char* text_of(Text text, Language language) {
    const Phrase& phrase = kPhrases[static_cast<size_t>(text)];
    return language == Language::Chinese ? phrase.chinese : phrase.english;
}
