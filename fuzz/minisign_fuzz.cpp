// Signature files and public keys as the download server and the settings
// bring them: anything fails cleanly, nothing crashes.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_input.h"
#include "provision/signature.h"

namespace {

// Made once per run and removed at exit; kept on the heap so it outlives the
// static destructors that run before the exit handler.
const std::string& signed_file() {
    static const std::string* path = [] {
        auto* made = new std::string("/tmp/videotools-minisign-fuzz-" + std::to_string(getpid()));
        std::ofstream(*made) << "archive contents";
        std::atexit([] { unlink(signed_file().c_str()); });
        return made;
    }();
    return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto texts = split_fuzz_input(data, size, 2);
    (void)verify_minisign(signed_file(), texts[0], texts[1]);
    return 0;
}
