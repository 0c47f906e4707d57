// Where a job's output goes: free names that never replace a file, temporary
// names for one-file outputs until they are known to be whole, and the atomic
// claim of the final name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/result.h"

enum class OutputKind {
    one_file,  // a single file: written under a temporary name, then claimed
    pattern,   // numbered pieces ("%3d" in the name): segments, picture sequences
    other,     // no file of the job's: "-", "pipe:", an address, the null sink
};

// How the tool writes the output of a run, the last of its arguments: pieces
// when its format numbers them (the segment muxer, picture sequences) and the
// name is a pattern; nothing of the job's for standard output, a pipe, an
// address or the null sink ("-f null", "/dev/null"); else one file, wherever
// it lies.
OutputKind output_kind(const std::vector<std::string>& args);

// A numbered pattern as the tool reads it ("/v/100%%_分割_%3d.mp4"): "%%"
// stands for a "%" of the names, and one number field "%Nd" in the file name
// for the piece's number, zero-padded to N digits. The parts are as on disk.
struct NumberedPattern {
    std::string folder;
    std::string before;  // file name up to the field
    std::string field;   // "%3d", "%03d", "%d"
    std::string after;   // file name after the field

    // The pattern as the tool reads it.
    std::string text() const;
    // The pattern as a person reads it, in messages: the names' "%" as they are.
    std::string shown() const;
    // The path of the piece numbered `number`, as the tool names it.
    std::string piece(size_t number) const;
};

// The pattern's parts, or nothing when the text is no pattern the tool
// numbers by: no number field in the file name, more than one, or a "%" that
// starts neither a field nor "%%".
std::optional<NumberedPattern> read_pattern(const std::string& text);

// Text as it stands in a numbered pattern: each "%" written "%%".
std::string pattern_literal(const std::string& text);

// A hidden work name beside the final path, ".vt-<pid>-<random>.part.<ext>":
// the extension is kept so the tool still picks the format by it.
std::string part_path(const std::string& final_path);

// The pieces of a numbered pattern that exist, in the order of their numbers.
std::vector<std::string> pieces_of(const std::string& pattern);

// Moves the pieces (named by the pattern, in a work folder) to the final
// pattern when none of its pieces exists yet, else to the first pattern with
// " (N)" added before "_分割_" (or, without it, before the number field) that
// is free. When another job takes one of the names meanwhile, all of them go
// to the next free one: a set is never mixed with another job's pieces.
// Returns the pattern used.
Result<std::string> claim_piece_set(const std::string& written_pattern,
                                    const std::string& wanted_pattern);

// Moves the temporary file to the wanted name or, when that is taken, to the
// first free "name (N).ext", never replacing anything even when other jobs
// claim the same name at the same moment. Returns the name taken.
Result<std::string> claim_free_name(const std::string& temporary, const std::string& wanted);
