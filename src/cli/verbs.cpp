/*
 * Turns the words of a command line into an Invocation: the verb, its files and common settings,
 * and a JSON object with the verb's own values. The options are declared with CLI11 and bound to
 * two local objects, the Invocation for what the verbs share and Fields for the rest. Parsing
 * fills both, then values_of reshapes Fields into the JSON for the chosen verb. It relies on the
 * validators having run and repeats none of their checks. Help and faults leave by exception and
 * come back as an exit status in place of an Invocation.
 */
#include "cli/verbs.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <regex>

#include "app/numbers.h"

namespace {

const std::vector<std::string> kFormats = {"mp4", "flv", "ts", "mkv", "mov", "wmv", "m4a", "mp3"};
const std::vector<std::string> kPositions = {"left_top",    "right_top",    "center",
                                             "left_bottom", "right_bottom", "scroll"};

// The sides of a picture the tool makes (its scaler's limit).
constexpr NumberRange kPictureSide{1, 16384, true};

// The option's text as a number in the range, refused with the reason in
// the user's language (CLI11 itself reads "nan" and "inf" as numbers).
CLI::Validator within(const NumberRange& range, Language language) {
    // CLI11 takes an empty string from a validator as acceptance and any other string as the
    // reason for refusal. The range and language are captured by value because the validator is
    // called during parsing, long after this function has returned.
    return CLI::Validator(
        [range, language](std::string& value) {
            auto number = number_within(value, range);
            if (number) return std::string();
            return language == Language::Chinese ? number.error() : number.detail();
        },
        fmt::format("[{:g} - {:g}]", range.low, range.high));
}

// What every verb takes: files, a list of files, how many at once, JSON lines.
void add_common(CLI::App& verb, Invocation& invocation, Language language) {
    // Without a leading dash the name makes this a positional. It is not marked as required, so a
    // command line with only --files-from, or with no files at all, still parses. The verbs all
    // bind to the same invocation members, which works because exactly one verb must be chosen.
    verb.add_option("files", invocation.files, text_of(Text::OptionFiles, language));
    verb.add_option("--files-from", invocation.files_from,
                    text_of(Text::OptionFilesFrom, language));
    verb.add_option("-j,--jobs", invocation.jobs, text_of(Text::OptionJobs, language))
        ->check(within({1, 64, true}, language));
    verb.add_flag("--json", invocation.json, text_of(Text::OptionJson, language));
}

// With neither flag given both stay false, and values_of reads that as exact.
struct ModeFlags {
    bool exact = false;
    bool fast = false;
};

void add_mode(CLI::App& verb, ModeFlags& mode, Language language) {
    auto* exact = verb.add_flag("--exact", mode.exact, text_of(Text::OptionExact, language));
    // CLI11 applies the exclusion in both directions, so giving --exact and --fast together is a
    // usage error whichever comes first.
    verb.add_flag("--fast", mode.fast, text_of(Text::OptionFast, language))->excludes(exact);
}

// Everything the options write into before they become the invocation's values.
struct Fields {
    // The initial values are what a verb gets when an optional option is left out, and
    // capture_default_str copies some of them into the help. The --to of cut is stored in until,
    // apart from the --to of convert, which is a format. For seconds, 0 means not given.
    std::string to, output, every, from, until, size, text, color = "#ffffff", image;
    std::string position = "left_top";
    bool convert = false, horizontal = false, vertical = false;
    ModeFlags mode;
    int angle = 0, kbps = 0, fps = 10, width = 320, font_size = 20, opacity = 30, x = 50, y = 50;
    double factor = 1, seconds = 0;
};

// Call this only after a successful parse. The result has one of two shapes: convert, merge,
// split, cut and info give their values directly, while the editing verbs give an act and its
// values, where act may differ from the verb (resize becomes change-size). The double braces
// matter: nlohmann::json reads a list of pairs that start with a string as an object, but a single
// pair in one set of braces as an array.
nlohmann::json values_of(const std::string& verb, const Fields& f) {
    const char* mode = f.mode.fast ? "fast" : "exact";
    if (verb == "convert") return {{"to", f.to}};
    if (verb == "merge") return {{"output", f.output}, {"convert", f.convert}};
    if (verb == "split") return {{"every", f.every}, {"mode", mode}};
    if (verb == "cut") return {{"from", f.from}, {"to", f.until}, {"mode", mode}};
    if (verb == "info") return nlohmann::json::object();
    nlohmann::json values;
    std::string act = verb;
    if (verb == "resize") {
        std::smatch size;
        // The match result is not tested because the --size validator has already accepted the
        // same pattern, so the two expressions must be changed together. "1280x720" gives width
        // 1280 and height 720, and at most five digits a side keeps std::stoi within range.
        std::regex_match(f.size, size, std::regex(R"((\d{1,5})x(\d{1,5}))"));
        act = "change-size";
        values = {{"width", std::stoi(size[1])}, {"height", std::stoi(size[2])}};
    } else if (verb == "rotate") {
        values = {{"rotate", f.angle}};
    } else if (verb == "mirror") {
        act = "flip";
        // One value is enough for both directions: read_invocation refuses a mirror with neither
        // flag, and the options exclude each other, so not horizontal means vertical.
        values = {{"flip", f.horizontal ? 1 : 2}};
    } else if (verb == "volume") {
        values = {{"volume", f.factor}};
    } else if (verb == "bitrate") {
        act = "frame-rate";
        values = {{"bitrate", f.kbps}};
    } else if (verb == "gif") {
        // A GIF holds no sound: the verb has no option to keep one.
        values = {{"fps", f.fps}, {"width", f.width}, {"audio", false}};
        // The key is left out when no length was given, so an absent sec stands for the whole
        // video.
        if (f.seconds > 0) values["sec"] = f.seconds;
    } else if (verb == "watermark") {
        // The type follows from which option was used; since --text and --image exclude each
        // other, an empty image path means text. Both the text and img objects are written in
        // either case, the unused one with an empty text or path.
        values = {{"type", f.image.empty() ? "text" : "img"},
                  {"pos", f.position},
                  {"opacity", f.opacity},
                  {"x", f.x},
                  {"y", f.y},
                  {"text", {{"text", f.text}, {"color", f.color}, {"size", f.font_size}}},
                  {"img", {{"filepath", f.image}}}};
    }
    return {{"act", act}, {"values", values}};
}

// Labels are looked up by CLI11's own English wording, including its case, hence the two spellings
// for options and for commands. Subcommands share the formatter of their parent, so setting the
// labels on the app also covers the help of each verb.
void name_help_labels(CLI::App& app, Language language) {
    auto formatter = app.get_formatter();
    formatter->label("Usage", text_of(Text::HelpUsage, language));
    formatter->label("OPTIONS", text_of(Text::HelpOptions, language));
    formatter->label("Options", text_of(Text::HelpOptions, language));
    formatter->label("SUBCOMMAND", text_of(Text::HelpSubcommands, language));
    formatter->label("Subcommands", text_of(Text::HelpSubcommands, language));
    formatter->label("Positionals", text_of(Text::HelpPositionals, language));
}

}  // namespace

// Yields an Invocation when the words could be read, and otherwise the exit status to end with: 0
// after printing help to out, 2 after reporting a usage error to err.
std::variant<Invocation, int> read_invocation(const std::vector<std::string>& words,
                                              Language language, std::ostream& out,
                                              std::ostream& err) {
    Invocation invocation;
    // The options keep references to f and invocation and write to them during parsing, so both
    // must outlive the call to app.parse.
    Fields f;
    CLI::App app(text_of(Text::ProgramAbout, language), "videotools");
    name_help_labels(app, language);
    // CLI11 copies these defaults into options and subcommands as they are created, so the group
    // must be set before the help flag and the verbs are added.
    app.option_defaults()->group(text_of(Text::HelpOptions, language));
    app.set_help_flag("-h,--help", text_of(Text::HelpFlag, language));
    app.require_subcommand(1);
    // Adds a verb with its help flag and the common options, and returns it for its own options.
    // The name is also what values_of compares against, so a rename has to be made in both places.
    auto verb = [&](const char* name, Text about) {
        CLI::App* sub = app.add_subcommand(name, text_of(about, language));
        sub->group(text_of(Text::HelpSubcommands, language));
        sub->set_help_flag("-h,--help", text_of(Text::HelpFlag, language));
        add_common(*sub, invocation, language);
        return sub;
    };
    auto say_option = [&](Text text) { return text_of(text, language); };

    verb("convert", Text::VerbConvert)
        ->add_option("--to", f.to, say_option(Text::OptionTo))
        ->required()
        ->check(CLI::IsMember(kFormats));
    CLI::App* merge = verb("merge", Text::VerbMerge);
    merge->add_option("-o,--output", f.output, say_option(Text::OptionOutput));
    merge->add_flag("--convert", f.convert, say_option(Text::OptionConvert));
    CLI::App* split = verb("split", Text::VerbSplit);
    split->add_option("--every", f.every, say_option(Text::OptionEvery))->required();
    add_mode(*split, f.mode, language);
    CLI::App* cut = verb("cut", Text::VerbCut);
    cut->add_option("--from", f.from, say_option(Text::OptionFrom))->required();
    cut->add_option("--to", f.until, say_option(Text::OptionUntil))->required();
    add_mode(*cut, f.mode, language);
    verb("resize", Text::VerbResize)
        ->add_option("--size", f.size, say_option(Text::OptionSize))
        ->required()
        ->check(CLI::Validator(
            [language](std::string& value) {
                std::smatch sides;
                if (!std::regex_match(value, sides, std::regex(R"((\d{1,5})x(\d{1,5}))")))
                    return std::string("WIDTHxHEIGHT, e.g. 1280x720");
                // The pattern alone would let through "0x720" and "20000x100"; each side must also
                // lie within 1 to 16384.
                for (size_t side : {1, 2}) {
                    auto number = number_within(sides[side].str(), kPictureSide);
                    if (!number)
                        return language == Language::Chinese ? number.error() : number.detail();
                }
                return std::string();
            },
            "WxH"));
    verb("rotate", Text::VerbRotate)
        ->add_option("--angle", f.angle, say_option(Text::OptionAngle))
        ->required()
        ->check(CLI::IsMember({90, 180, 270}));
    CLI::App* mirror = verb("mirror", Text::VerbMirror);
    auto* horizontal =
        mirror->add_flag("--horizontal", f.horizontal, say_option(Text::OptionHorizontal));
    auto* vertical = mirror->add_flag("--vertical", f.vertical, say_option(Text::OptionVertical));
    // This rules out both flags together. That at least one is present is checked after parsing.
    horizontal->excludes(vertical);
    verb("volume", Text::VerbVolume)
        ->add_option("--factor", f.factor, say_option(Text::OptionFactor))
        ->required()
        ->check(within({0, 10}, language));
    verb("bitrate", Text::VerbBitrate)
        ->add_option("--kbps", f.kbps, say_option(Text::OptionKbps))
        ->required()
        ->check(within({1, 1000000, true}, language));
    CLI::App* gif = verb("gif", Text::VerbGif);
    gif->add_option("--fps", f.fps, say_option(Text::OptionFps))
        ->capture_default_str()
        ->check(within({1, 60, true}, language));
    gif->add_option("--width", f.width, say_option(Text::OptionWidth))
        ->capture_default_str()
        ->check(within({16, 4096, true}, language));
    // The lower bound keeps a typed 0 from being mistaken for the "not given" value. The default
    // is not captured here, so the help shows no 0 as if it were a length.
    gif->add_option("--seconds", f.seconds, say_option(Text::OptionSeconds))
        ->check(within({0.01, 86400}, language));
    CLI::App* watermark = verb("watermark", Text::VerbWatermark);
    auto* text = watermark->add_option("--text", f.text, say_option(Text::OptionText));
    auto* image = watermark->add_option("--image", f.image, say_option(Text::OptionImage));
    text->excludes(image);
    watermark->add_option("--color", f.color, say_option(Text::OptionColor))
        ->capture_default_str()
        ->check(CLI::Validator(
            [](std::string& value) {
                return std::regex_match(value, std::regex("#[0-9a-fA-F]{6}")) ? std::string()
                                                                              : "#rrggbb";
            },
            "#rrggbb"));
    watermark->add_option("--font-size", f.font_size, say_option(Text::OptionFontSize))
        ->capture_default_str()
        ->check(within({4, 400, true}, language));
    watermark->add_option("--position", f.position, say_option(Text::OptionPosition))
        ->capture_default_str()
        ->check(CLI::IsMember(kPositions));
    watermark->add_option("--opacity", f.opacity, say_option(Text::OptionOpacity))
        ->capture_default_str()
        ->check(within({0, 100, true}, language));
    watermark->add_option("--x", f.x, say_option(Text::OptionX))
        ->capture_default_str()
        ->check(within({0, 16384, true}, language));
    watermark->add_option("--y", f.y, say_option(Text::OptionY))
        ->capture_default_str()
        ->check(within({0, 16384, true}, language));
    verb("info", Text::VerbInfo);

    // CLI11 skips the first entry as the program's name, which words does not contain. The other
    // pointers refer to the strings in words, which live until parsing is over.
    std::vector<const char*> argv{"videotools"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    std::string verb_name;
    try {
        // Only a lone "help" is treated as --help; with further words it is parsed like any other
        // word. Having exactly one word guarantees that argv[1] exists.
        if (words.size() == 1 && words[0] == "help") argv[1] = "--help";
        app.parse(static_cast<int>(argv.size()), argv.data());
        // Parsing throws unless a verb was chosen, so front() has an element here.
        verb_name = app.get_subcommands().front()->get_name();
        // One of two options, where CLI11 counts all of a verb's options.
        if (verb_name == "watermark" && f.text.empty() && f.image.empty()) {
            throw CLI::RequiredError("--text or --image");
        }
        if (verb_name == "mirror" && !f.horizontal && !f.vertical) {
            throw CLI::RequiredError("--horizontal or --vertical");
        }
    } catch (const CLI::ParseError& fault) {
        // CLI11 reports a request for help as an exception too, told apart from real faults by its
        // exit code of 0; app.exit then prints the help text.
        if (fault.get_exit_code() == 0) {
            app.exit(fault, out, err);
            return 0;
        }
        err << say(language, Text::UsageError, fault.what()) << '\n';
        // The hint names the verb if one was recognised: "cut a.mp4" without --from points to the
        // help of cut. A fault before that leaves the list empty, and front() must not be called
        // on it.
        const auto chosen = app.get_subcommands();
        err << say(language, Text::UsageHint, chosen.empty() ? "" : chosen.front()->get_name())
            << std::endl;
        return 2;
    }
    // The files, the list file, the job count and the JSON flag were written during parsing; the
    // verb and its values are added only once the checks have passed.
    invocation.verb = verb_name;
    invocation.values = values_of(verb_name, f);
    return invocation;
}
