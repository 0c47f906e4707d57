/*
 * Fetches a file together with its minisign signature and checks one against the other. The
 * signature comes first and is held in memory, so a missing one costs no large download. Failures
 * in the main function pass through one lambda that deletes the target and returns the reason.
 */
#include "provision/signed_download.h"

#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "provision/signature.h"

namespace fs = std::filesystem;

Result<std::unique_ptr<WorkFolder>> download_folder() {
    std::error_code error;
    std::string temporary = fs::temp_directory_path(error).string();
    if (error) return fail(error.message());
    return WorkFolder::create(temporary, ".download");
}

namespace {

// limits is taken by value, so the smaller cap does not reach the download of the file itself.
Result<std::string> fetch_signature(const std::string& url, DownloadLimits limits) {
    // A signature file is a few hundred bytes; anything larger is not one.
    limits.max_bytes = kMaxSignatureBytes;
    // The folder lives until the return, by which time the text has been copied out of it.
    auto folder = download_folder();
    if (!folder) return fail("无法创建临时文件夹");
    std::string path = (*folder)->path() + "/signature.minisig";
    auto fetched = download_with_callbacks(url, path, nullptr, limits);
    if (!fetched) return fail("无法获取签名文件（" + fetched.error() + "）");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Status download_verified(const std::string& url, const std::string& path,
                         const std::string& public_key, const DownloadProgress& progress,
                         const DownloadLimits& limits) {
    // Errors of the removal are ignored, as path may not exist yet.
    auto remove_file = [&](const std::string& why) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return fail(why);
    };
    if (public_key.find_first_not_of(" \t\r\n") == std::string::npos)
        return remove_file("未配置签名公钥，无法校验下载的文件");
    auto signature = fetch_signature(url + ".minisig", limits);
    if (!signature) return remove_file(signature.error());
    auto fetched = download_with_callbacks(url, path, progress, limits);
    // A download that breaks off leaves a partial file, which is removed here.
    if (!fetched) return remove_file("下载失败（" + fetched.error() + "）");
    auto verified = verify_minisign(path, *signature, public_key);
    if (!verified) return remove_file(verified.error());
    return done();
}
