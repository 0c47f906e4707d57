// The proof a cut must pass before its result is named: it starts on the
// asked picture, lasts the asked length, and its sound lasts as long as its
// picture, each to within one picture.
#pragma once

#include <optional>
#include <string>

#include "app/result.h"
#include "media/tool.h"

struct CutPromise {
    std::string source;
    double start = 0;   // seconds on the source's timeline
    double length = 0;  // seconds
    double frame = 0;   // one picture's duration, the tolerance
    bool sound = false;
};

struct CutEvidence {
    double start_difference = 0;  // mean pixel difference of the first pictures (0 to 255)
    // The same against the source's pictures just before and after the start.
    std::optional<double> before_difference;
    std::optional<double> after_difference;
    double video_length = 0;
    std::optional<double> audio_length;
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

// Checks a finished cut; the failure says in Chinese what is wrong.
Result<CutEvidence> prove_cut(const Tool& tool, const std::string& result,
                              const CutPromise& promise, CancelScope* scope = nullptr);
