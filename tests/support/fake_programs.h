// Fake programs put first on PATH for the lifetime of the object.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

class FakePrograms : public TempDir {
  public:
    FakePrograms() : saved_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", (path().string() + ":" + saved_path_).c_str(), 1);
    }
    ~FakePrograms() { setenv("PATH", saved_path_.c_str(), 1); }
    // Writes an executable shell script under that name.
    void add(const std::string& name, const std::string& script) {
        auto file = path() / name;
        write_text(file, "#!/bin/sh\n" + script);
        chmod(file.c_str(), 0755);
    }

  private:
    std::string saved_path_;
};
