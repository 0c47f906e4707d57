// One window per desktop session. The window that starts first holds a lock
// and listens on a socket in the user's runtime folder; a later start hands
// it the files it was given and ends.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/text.h"
#include "platform/linux/glib_holders.h"
#include "shell/shell_parts.h"

namespace {

// A list of paths is small; anything longer is not a start's message.
constexpr gsize kMaxMessageBytes = 4 * 1024 * 1024;
// The running window takes its lock a moment before it listens.
constexpr int kConnectAttempts = 40;
constexpr auto kConnectPause = std::chrono::milliseconds(50);

// The program's folder in the user's runtime folder, private to the user;
// empty when it cannot be made so (the window then runs on its own). Named by
// the application id: without $XDG_RUNTIME_DIR the runtime folder is the
// cache folder, where "videotools" holds the page's cache.
std::string private_runtime_folder() {
    std::string folder = std::string(g_get_user_runtime_dir()) + "/" + kApplicationId;
    mkdir(folder.c_str(), 0700);
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
        return "";
    return folder;
}

HeldObject<GSocketAddress> socket_address(const std::string& path) {
    return HeldObject<GSocketAddress>(g_unix_socket_address_new(path.c_str()));
}

// Reads the peer's message to its end, within the bound.
std::optional<std::string> read_message(GInputStream* input) {
    std::string message;
    char buffer[16384];
    for (;;) {
        gssize got = g_input_stream_read(input, buffer, sizeof buffer, nullptr, nullptr);
        if (got < 0) return std::nullopt;
        if (got == 0) return message;
        message.append(buffer, static_cast<size_t>(got));
        if (message.size() > kMaxMessageBytes) return std::nullopt;
    }
}

std::vector<std::string> paths_in(const std::string& message) {
    std::vector<std::string> paths;
    nlohmann::json list = nlohmann::json::parse(message, nullptr, false);
    if (!list.is_array()) return paths;
    for (const auto& item : list)
        if (item.is_string()) paths.push_back(item.get<std::string>());
    return paths;
}

}  // namespace

WindowPlace::~WindowPlace() {
    if (service_) g_socket_service_stop(service_.get());
    if (lock_fd_ >= 0) close(lock_fd_);
}

WindowPlace::Claim WindowPlace::claim() {
    std::string folder = private_runtime_folder();
    if (folder.empty()) return Claim::kAlone;
    socket_path_ = folder + "/window.socket";
    int fd = open((folder + "/window.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Claim::kAlone;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Claim::kTaken;
    }
    lock_fd_ = fd;
    // The lock is ours, so a socket file left there belongs to a window that
    // was killed. Listening starts now: a later start that connects before
    // the main loop runs waits in the backlog.
    unlink(socket_path_.c_str());
    listening_.reset(g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM,
                                  G_SOCKET_PROTOCOL_DEFAULT, nullptr));
    auto address = socket_address(socket_path_);
    if (!listening_ || !g_socket_bind(listening_.get(), address.get(), FALSE, nullptr) ||
        !g_socket_listen(listening_.get(), nullptr)) {
        return Claim::kAlone;
    }
    return Claim::kOwn;
}

bool WindowPlace::hand_over(const std::vector<std::string>& files) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& file : files) list.push_back(to_utf8_lossy(file));
    std::string message = list.dump();
    HeldObject<GSocketClient> client(g_socket_client_new());
    auto address = socket_address(socket_path_);
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        HeldObject<GSocketConnection> connection(g_socket_client_connect(
            client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
        if (!connection) {
            std::this_thread::sleep_for(kConnectPause);
            continue;
        }
        GIOStream* stream = G_IO_STREAM(connection.get());
        if (!g_output_stream_write_all(g_io_stream_get_output_stream(stream), message.data(),
                                       message.size(), nullptr, nullptr, nullptr))
            return false;
        g_socket_shutdown(g_socket_connection_get_socket(connection.get()), FALSE, TRUE, nullptr);
        auto answer = read_message(g_io_stream_get_input_stream(stream));
        return answer && *answer == "ok\n";
    }
    return false;
}

void WindowPlace::serve(std::function<void(std::vector<std::string>)> on_files) {
    if (!listening_) return;
    on_files_ = std::move(on_files);
    service_.reset(g_threaded_socket_service_new(2));
    if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(service_.get()), listening_.get(), nullptr,
                                      nullptr))
        return;
    g_signal_connect(service_.get(), "run",
                     G_CALLBACK(+[](GThreadedSocketService*, GSocketConnection* connection,
                                    GObject*, gpointer data) -> gboolean {
                         auto* place = static_cast<WindowPlace*>(data);
                         GIOStream* stream = G_IO_STREAM(connection);
                         auto message = read_message(g_io_stream_get_input_stream(stream));
                         if (!message) return TRUE;
                         run_on_main_thread([place, paths = paths_in(*message)] {
                             place->on_files_(std::move(paths));
                         });
                         g_output_stream_write_all(g_io_stream_get_output_stream(stream), "ok\n", 3,
                                                   nullptr, nullptr, nullptr);
                         return TRUE;
                     }),
                     this);
    g_socket_service_start(service_.get());
}
