// What a cut needs of its source: the file's description and the packets
// of its picture and sound. The form reads the whole file once and keeps it;
// a single cut reads only the stretch around its range.
#pragma once

#include <string>

#include "app/result.h"
#include "media/probe/key_frames.h"
#include "media/probe/stream_facts.h"
#include "media/tool/tool.h"

struct CutSource {
    MediaFacts facts;
    PacketList packets;
};

// The whole file, kept for the next questions about the same file.
Result<CutSource> read_cut_source(const Tool& tool, const std::string& path,
                                  CancelScope* scope = nullptr);

// Enough of the file to plan the cut of [start, end) seconds as the whole
// listing would: the kept whole file when there is one, otherwise a listing
// from a clean key frame before the range to one after it, widened until it
// holds them (at the last the whole file).
Result<CutSource> read_cut_range(const Tool& tool, const std::string& path, double start,
                                 double end, CancelScope* scope = nullptr);

// Whether a listing holds all a plan of [start, end) reads: a clean key frame
// at least a picture before the start and one at least a picture after the
// end (or the file's ends), and the sound a second beyond both (of a file of
// sound alone, that alone).
bool window_holds(const PacketWindow& window, double start, double end);
