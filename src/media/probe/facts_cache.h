// The stream facts of files read lately. A page asks for the facts of the
// files it was just given, and the run that took them in has read them
// already; a merge reads the files its check has read. They are kept by the
// file's stamp, so a changed file is read again.
#pragma once

#include <optional>
#include <string>

#include "media/probe/file_stamp.h"
#include "media/probe/stream_facts.h"

void remember_facts(const FileStamp& stamp, const MediaFacts& facts);

// The facts remembered for the file as it is now, if any.
std::optional<MediaFacts> remembered_facts(const std::string& path);
