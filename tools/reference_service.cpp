// Reference service for development runs and tests:
//   reference_service [--port N] [--paid-after POLLS] [--heartbeat-delay MS] [--files DIR]
// Listens on 127.0.0.1 (port 0 picks a free one), prints "port=N" once ready
// and serves until it is killed. With --files it is also the download server:
// DIR is served under "/files/cying", the development download base.
#include <httplib.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "maker_service.h"

int main(int argc, char** argv) {
    int port = 0;
    MakerServiceOptions options;
    std::string files;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        int value = std::atoi(argv[i + 1]);
        if (option == "--files") {
            files = argv[i + 1];
        } else if (option == "--port") {
            port = value;
        } else if (option == "--paid-after") {
            options.paid_after_polls = value;
        } else if (option == "--heartbeat-delay") {
            options.heartbeat_delay = std::chrono::milliseconds(value);
        } else {
            std::cerr << "unknown option " << option << std::endl;
            return 2;
        }
    }

    httplib::Server server;
    MakerService service(options);
    service.mount(server);
    if (!files.empty() && !server.set_mount_point("/files/cying", files)) {
        std::cerr << "not a folder: " << files << std::endl;
        return 2;
    }

    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : port;
    if (port != 0 && !server.bind_to_port("127.0.0.1", port)) bound = -1;
    if (bound <= 0) {
        std::cerr << "could not listen on 127.0.0.1:" << port << std::endl;
        return 1;
    }
    std::cout << "port=" << bound << std::endl;
    server.listen_after_bind();
    return 0;
}
