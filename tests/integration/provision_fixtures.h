// Signed archives and a served folder for the provisioning tests.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "media_fixtures.h"
#include "platform/process.h"
#include "test_support.h"

// A throwaway minisign key pair, made with the minisign tool.
class SigningKey {
  public:
    // -G makes the pair, -W leaves the secret key without a password so that signing never waits
    // for input, and -f allows overwriting.
    SigningKey() {
        auto made = run_captured("minisign",
                                 {"-G", "-W", "-f", "-p", pub().string(), "-s", sec().string()});
        if (!made.started || made.exit_status != 0)
            throw std::runtime_error("minisign -G failed: " + made.error + made.err);
    }
    // The base64 line of the public key, as VIDEOTOOLS_SIGNING_KEY holds it.
    std::string public_line() const {
        // The first line of the key file is a comment and the second is the key, so the first
        // getline is read only to be thrown away.
        std::istringstream lines(read_text(pub()));
        std::string line;
        std::getline(lines, line);
        std::getline(lines, line);
        return line;
    }
    // Writes path + ".minisig" (hashed form unless legacy).
    void sign(const std::filesystem::path& path, bool legacy = false) const {
        // The text after -t becomes the trusted comment. A test in provision_test.cpp searches the
        // signature file for "test build", so both have to change together.
        std::vector<std::string> args = {"-S",          "-s", sec().string(), "-m",
                                         path.string(), "-t", "test build"};
        if (legacy) args.push_back("-l");
        auto signed_run = run_captured("minisign", args);
        if (!signed_run.started || signed_run.exit_status != 0)
            throw std::runtime_error("minisign -S failed: " + signed_run.err);
    }

  private:
    std::filesystem::path pub() const { return dir_.path() / "key.pub"; }
    std::filesystem::path sec() const { return dir_.path() / "key.sec"; }
    TempDir dir_;
};

// Builds a ZIP archive entry by entry with libzip.
class ZipBuilder {
  public:
    explicit ZipBuilder(const std::filesystem::path& path) {
        int error = 0;
        // libzip writes the file only in zip_close, so nothing can be signed or served before
        // close().
        archive_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (archive_ == nullptr) throw std::runtime_error("zip_open failed");
    }
    ~ZipBuilder() {
        // Reached when close() was not called or failed; the pending entries are dropped without
        // being written.
        if (archive_ != nullptr) zip_discard(archive_);
    }

    enum class Name { guess, utf8_flag, raw };
    // raw stores the name's bytes as they are, without the UTF-8 flag.
    ZipBuilder& file(const std::string& name, const std::string& content, Name naming = Name::raw,
                     bool bzip2 = false) {
        zip_int64_t index = add(name, content, naming);
        if (bzip2) zip_set_file_compression(archive_, index, ZIP_CM_BZIP2, 0);
        // The upper 16 bits hold the Unix mode: S_IFREG | 0644 is 0x81A4, stored as 0x81A40000.
        // Entries are thus never marked executable, and the installer has to set that permission
        // itself.
        zip_file_set_external_attributes(archive_, index, 0, ZIP_OPSYS_UNIX,
                                         (S_IFREG | 0644u) << 16);
        return *this;
    }
    ZipBuilder& symlink(const std::string& name, const std::string& target) {
        // In a ZIP archive a symbolic link is an entry whose content is the target and whose mode
        // says S_IFLNK.
        zip_int64_t index = add(name, target, Name::raw);
        zip_file_set_external_attributes(archive_, index, 0, ZIP_OPSYS_UNIX,
                                         (S_IFLNK | 0777u) << 16);
        return *this;
    }
    ZipBuilder& folder(const std::string& name) {
        if (zip_dir_add(archive_, name.c_str(), ZIP_FL_ENC_CP437) < 0)
            throw std::runtime_error("zip_dir_add failed for " + name);
        return *this;
    }
    void close() {
        if (zip_close(archive_) != 0) throw std::runtime_error(zip_strerror(archive_));
        // Cleared only after success, so that the destructor still discards an archive whose
        // closing failed.
        archive_ = nullptr;
    }

  private:
    zip_int64_t add(const std::string& name, const std::string& content, Name naming) {
        // libzip reads the buffer at close time and, with the last argument 0, does not free it,
        // so the builder has to keep the content alive. Each string sits behind its own pointer
        // because a growing vector would move short strings and their bytes with them.
        keep_.push_back(std::make_unique<std::string>(content));
        zip_source_t* source =
            zip_source_buffer(archive_, keep_.back()->data(), keep_.back()->size(), 0);
        zip_flags_t flags = naming == Name::utf8_flag ? ZIP_FL_ENC_UTF_8
                            : naming == Name::raw     ? ZIP_FL_ENC_CP437
                                                      : ZIP_FL_ENC_GUESS;
        zip_int64_t index = zip_file_add(archive_, name.c_str(), source, flags | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive takes over the source only when the entry was added; after a failure it
            // still has to be freed here.
            zip_source_free(source);
            throw std::runtime_error("zip_file_add failed for " + name);
        }
        return index;
    }

    zip_t* archive_ = nullptr;
    std::vector<std::unique_ptr<std::string>> keep_;
};

// The download server from tools/, serving a folder under "/files/cying".
class ServedFolder {
  public:
    ServedFolder() {
        std::string error;
        SpawnOptions options;
        options.capture_stderr = false;
        process_ =
            ChildProcess::start(DOWNLOAD_SERVER, {"--root", root_.path().string()}, options, error);
        if (!process_) throw std::runtime_error("download_server: " + error);
        std::string line;
        char c;
        pollfd wait_for{process_->stdout_fd(), POLLIN, 0};
        // Reads byte by byte up to the line end and waits at most ten seconds for each byte, so a
        // server that says nothing ends in an exception and not in a hang.
        while (::poll(&wait_for, 1, 10000) == 1 && ::read(process_->stdout_fd(), &c, 1) == 1 &&
               c != '\n')
            line += c;
        auto colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos)
            throw std::runtime_error("download_server said: " + line);
        // What follows the prefix is the address the server chose, so tests need no fixed port.
        base_ = line.substr(std::string("listening on ").size()) + "/files/cying";
    }
    ~ServedFolder() {
        // Ends the whole process group first, as wait() would otherwise block on a server that
        // runs on.
        process_->end_group();
        process_->wait();
    }
    const std::filesystem::path& root() const { return root_.path(); }
    const std::string& base() const { return base_; }

  private:
    // Declared before the process, so the folder exists when the server starts and is destroyed
    // only after it has ended.
    TempDir root_;
    std::unique_ptr<ChildProcess> process_;
    std::string base_;
};

inline std::filesystem::perms mode_of(const std::filesystem::path& path) {
    // Follows symbolic links. A missing file gives unknown permissions, which the mask turns into
    // 07777, so comparing it with 0755 fails without an exception.
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}
