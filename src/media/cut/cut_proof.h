// The proof a cut must pass before its result is named: it starts on the
// asked picture, lasts the asked length, and its sound starts with its
// picture, lasts as long, and is the source's sound of the same moment, each
// to within one picture. The source is read for it with a seek of its own,
// well before the start and choosing by timestamp, whatever the cut did.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/probe/key_frames.h"
#include "media/run/output_check.h"
#include "media/tool/tool.h"

// Where a copied stretch of a cut meets a re-encoded one: the proof looks
// at the pictures and the sound on both sides of it.
struct CutJoint {
    double at = 0;      // seconds from the start to the first picture after it
    double before = 0;  // seconds from the start to the picture before it
    // Where a reading of the source (seconds on it) and of the result
    // (seconds into it) may seek to, to decode the pictures around it.
    double source_lead = 0;
    double result_lead = 0;
};

struct CutPromise {
    std::string source;
    double start = 0;   // seconds on the source's timeline
    double length = 0;  // seconds
    double frame = 0;   // one picture's duration, the tolerance
    bool sound = false;
    // A cut of a file of sound alone has no picture; its frame is a sound
    // packet's duration.
    bool picture = true;
    double first = 0;  // seconds of the source's first picture (AVI's B pictures delay it)
    // Seconds from the start to where the last picture begins; unset, one
    // picture before the end. A container gives a cut's last picture the
    // usual duration whatever its source showed it for (a varying rate's
    // long picture), so the pictures are counted by where the last begins.
    std::optional<double> last;
    // Seconds of the source's picture before the start, where there is
    // one; unset, one picture before the start (when the file has one).
    std::optional<double> previous;
    std::vector<CutJoint> joints;
};

struct CutEvidence {
    double start_difference = 0;  // mean pixel difference of the first pictures (0 to 255)
    // The same against the source's pictures just before and after the start.
    std::optional<double> before_difference;
    std::optional<double> after_difference;
    double video_length = 0;
    std::optional<double> audio_length;
    // Seconds the sound starts after the picture (before it when negative).
    std::optional<double> audio_offset;
    // Seconds the result's sound lies after the source's sound of the same
    // moment, where the source has sound to tell it by.
    std::optional<double> audio_lag;
};

// The largest mean difference per pixel (grey levels, 0 to 255) between the
// result's first picture and the source's picture at the start that still
// counts as the same picture: re-encoding changes a level or two.
inline constexpr double kSamePictureDifference = 4.0;
// In a moving scene a neighbouring picture differs by about as much, so the
// first picture must also look no further from the start's picture than from
// either neighbour (by more than this: in a still scene they are all alike).
inline constexpr double kNeighbourMargin = 0.25;

// Mean absolute difference of two equally long grey pictures.
double mean_difference(std::string_view a, std::string_view b);

// One reading of a finished cut serves both its check as a result (see
// check_output) and its proof.
struct CutReading {
    OutputReading output;
    PacketList packets;    // the result's packets
    std::string pictures;  // grey: the result's first picture above the source's
    // Mono 16-bit samples at kCompareRate: the result's first second of
    // sound, from the result's start, and the source's around the start (see
    // write_reference_pictures); empty when there is none.
    std::string sound;
    std::string reference_sound;
    // Around each joint (see read_joints): the result's pictures before
    // and after it above the source's before, after and next, and the
    // sound of both; empty where the reading tells nothing.
    struct Joint {
        std::string pictures;
        std::string sound;
        std::string reference_sound;
    };
    std::vector<Joint> joints;
};

// The sound is compared at this rate, a stretch kSoundFrom seconds after
// the start (past a copied stream's first packet, which decodes without the
// ones before it) lasting up to kSoundLength; the source's is read
// kSoundSlack longer on each side to find how far the result's lies off.
inline constexpr int kCompareRate = 16000;
inline constexpr double kSoundFrom = 0.1;
inline constexpr double kSoundLength = 0.4;
inline constexpr double kSoundSlack = 0.06;

// The source's pictures around the start (before it when there is one, at
// it, after it), grey and small, written into `folder` as kReferencePictures,
// and its sound around kSoundFrom after the start as kReferenceSound. They
// need only the source, so they can be read while the cut is made.
inline constexpr const char* kReferencePictures = "reference.gray";
inline constexpr const char* kReferenceSound = "reference.sound";
Status write_reference_pictures(const Tool& tool, const CutPromise& promise,
                                const std::string& folder, CancelScope* scope = nullptr);

// Reads a finished cut in one run: through to its end with its first and
// last second decoded, its packets listed, and its first picture set beside
// the source's pictures written before into `folder` (see above). The run's
// side files go into `folder`. Fails (as check_output does, in English) only
// when the run does.
// The promise tells whether the result should hold a picture and sound (its
// first second of sound is then decoded too).
Result<CutReading> read_cut_result(const Tool& tool, const std::string& result,
                                   const std::string& folder, const CutPromise& promise,
                                   CancelScope* scope = nullptr);

// The proof from a reading; the failure says in Chinese what is wrong.
Result<CutEvidence> judge_cut(const CutReading& reading, const CutPromise& promise);

// Reads and proves a finished cut (its side files in a work folder of its own
// beside it).
Result<CutEvidence> prove_cut(const Tool& tool, const std::string& result,
                              const CutPromise& promise, CancelScope* scope = nullptr);
