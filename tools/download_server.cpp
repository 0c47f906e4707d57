// A download server for development and tests: serves one folder over HTTP on
// 127.0.0.1, every file with its length, so the program's downloads (the
// runtime archive, the updater and the ".minisig" signatures beside them) can
// be tried without the real server.
//
//   download_server --root DIR [--port N] [--prefix /files/cying]
//
// Port 0 (the default) takes a free port. The first line on standard output
// is "listening on http://127.0.0.1:PORT".
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: download_server --root DIR [--port N] [--prefix PATH]" << std::endl;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    std::string prefix = "/files/cying";
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--root")
            root = argv[i + 1];
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--prefix")
            prefix = argv[i + 1];
        else
            return usage();
    }
    if (argc % 2 == 0 || root.empty() || !std::filesystem::is_directory(root)) return usage();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();

    httplib::Server server;
    // Paths are decoded before they are looked up, so "%E8%BF%90..." finds the
    // folder 运行环境; names with ".." are refused by the library.
    if (!server.set_mount_point(prefix, root)) return usage();
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::cerr << request.method << " " << request.path << " " << response.status << std::endl;
    });
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : port;
    if (port != 0 && !server.bind_to_port("127.0.0.1", port)) bound = -1;
    if (bound <= 0) {
        std::cerr << "download_server: cannot listen on 127.0.0.1:" << port << std::endl;
        return 1;
    }
    std::cout << "listening on http://127.0.0.1:" << bound << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}
