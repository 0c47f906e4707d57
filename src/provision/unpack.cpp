#include "provision/unpack.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "platform/descriptor.h"
#include "provision/entry_names.h"

namespace {

std::string system_error() {
    return std::strerror(errno);
}

std::vector<std::string> components_of(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// Walks down from base through the given folders, creating missing ones. A
// symbolic link on the way is an error, never followed.
Result<Descriptor> open_folders(int base, const std::vector<std::string>& folders, size_t count) {
    Descriptor current(::dup(base));
    for (size_t i = 0; i < count; ++i) {
        if (::mkdirat(current.get(), folders[i].c_str(), 0777) != 0 && errno != EEXIST)
            return fail("无法创建文件夹 " + folders[i] + "：" + system_error());
        Descriptor next(::openat(current.get(), folders[i].c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return fail("无法打开文件夹 " + folders[i] + "：" + system_error());
        current = std::move(next);
    }
    return current;
}

std::string random_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix += digits[generator() % 16];
    return suffix;
}

constexpr const char* kPartInfix = ".part-";
constexpr size_t kSuffixLength = 12;
constexpr uint64_t kUnknownSize = UINT64_MAX;

// What one entry may grow to: its recorded size, what is left of the total,
// and the ratio rule against its stored size.
struct EntryBounds {
    std::string name;
    uint64_t recorded_size;
    uint64_t stored_size;
    uint64_t room;
    const UnpackLimits& limits;

    bool absurd_ratio(uint64_t size) const {
        if (size <= limits.ratio_floor_bytes) return false;
        return stored_size == 0 || size / stored_size > limits.max_ratio;
    }
    // Why the entry must stop at this size, or "".
    std::string refusal(uint64_t size) const {
        if (absurd_ratio(size)) return "压缩包中的 " + name + " 压缩比异常，已停止解压";
        if (size > room)
            return "压缩包解压后的总大小超过上限 " + std::to_string(limits.max_total_bytes) +
                   " 字节，在 " + name + " 处停止";
        return "";
    }
};

// Writes the entry to a private name in the folder and renames it into place,
// so a tool never exists half-written, or not yet executable, under its own
// name. Returns the bytes written.
Result<uint64_t> write_entry(zip_t* archive, zip_uint64_t index, int folder,
                             const std::string& name, const EntryBounds& bounds, bool executable) {
    // Refused before anything is written when the recorded size says so; an
    // unknown size is checked as the data comes.
    if (bounds.recorded_size != kUnknownSize)
        if (auto why = bounds.refusal(bounds.recorded_size); !why.empty()) return fail(why);
    std::string temporary;
    Descriptor out;
    for (int attempt = 0; attempt < 10 && !out.valid(); ++attempt) {
        temporary = "." + name + kPartInfix + random_suffix();
        out = Descriptor(::openat(folder, temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.valid() && errno != EEXIST) break;
    }
    if (!out.valid()) return fail("无法创建文件 " + name + "：" + system_error());
    auto discard = [&](const std::string& why) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return fail(why);
    };
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(archive, index, 0),
                                                             zip_fclose);
    if (!entry) return discard("无法读取压缩包中的 " + name + "：" + zip_strerror(archive));
    char buffer[1 << 16];
    uint64_t size = 0;
    for (;;) {
        zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
        if (got < 0)
            return discard("压缩包中的 " + name + " 已损坏：" + zip_file_strerror(entry.get()));
        if (got == 0) break;
        size += static_cast<uint64_t>(got);
        // The recorded sizes are the archive's word; the data may say otherwise.
        if (size > bounds.recorded_size)
            return discard("压缩包中的 " + name + " 已损坏：内容比记录的长度长");
        if (auto why = bounds.refusal(size); !why.empty()) return discard(why);
        if (!out.write_all(std::string_view(buffer, static_cast<size_t>(got))))
            return discard("写入 " + name + " 失败：" + system_error());
    }
    if (executable && ::fchmod(out.get(), 0755) != 0)
        return discard("无法设置 " + name + " 的权限：" + system_error());
    if (!out.close()) return discard("写入 " + name + " 失败：" + system_error());
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        return discard("无法写入文件 " + name + "：" + system_error());
    return size;
}

// The recorded and stored sizes of an entry; unknown sizes count as unbounded
// and as not compressed at all.
std::pair<uint64_t, uint64_t> entry_sizes(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) return {kUnknownSize, kUnknownSize};
    uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : kUnknownSize;
    uint64_t stored = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : size;
    return {size, stored};
}

bool is_part_name(const std::string& name) {
    size_t infix = name.rfind(kPartInfix);
    if (name.size() < 2 || name[0] != '.' || infix == std::string::npos || infix < 2) return false;
    std::string suffix = name.substr(infix + std::strlen(kPartInfix));
    return suffix.size() == kSuffixLength &&
           suffix.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Why an entry that is not a plain file or folder is left out, or "".
std::string special_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return "";
    if (system != ZIP_OPSYS_UNIX) return "";
    mode_t type = (attributes >> 16) & S_IFMT;
    if (type == S_IFLNK) return "符号链接";
    if (type != 0 && type != S_IFREG && type != S_IFDIR) return "特殊文件";
    return "";
}

bool has_non_ascii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return true;
    return false;
}

}  // namespace

Result<UnpackOutcome> unpack_archive(const std::string& archive_path, const std::string& folder,
                                     const UnpackLimits& limits,
                                     const std::set<std::string>& executables) {
    int error_code = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(archive_path.c_str(), ZIP_RDONLY, &error_code), zip_discard);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail("压缩包无法打开：" + text);
    }
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return fail("无法写入文件夹 " + folder + "：" + system_error());

    UnpackOutcome outcome;
    uint64_t total = 0;
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if (raw_name == nullptr)
            return fail("压缩包已损坏：" + std::string(zip_strerror(archive.get())));
        std::string raw = raw_name;
        const char* strict_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_STRICT);
        // libzip hands out flagged UTF-8 names unchanged in strict mode and
        // converts all others from CP437, so an unchanged non-ASCII name was flagged.
        bool utf8_flag = strict_name != nullptr && has_non_ascii(raw) && raw == strict_name;
        std::string name = decode_entry_name(raw, utf8_flag);
        if (!is_safe_entry_name(name)) {
            spdlog::warn("压缩包条目已跳过：{}（路径不安全）", name);
            continue;
        }
        if (auto special = special_entry(archive.get(), index); !special.empty()) {
            spdlog::warn("压缩包条目已跳过：{}（{}）", name, special);
            continue;
        }
        bool is_folder = name.back() == '/';
        auto parts = components_of(name);
        if (parts.empty()) continue;  // "./" and the like
        auto parent = open_folders(root.get(), parts, is_folder ? parts.size() : parts.size() - 1);
        if (!parent) return fail(parent.error());
        if (!is_folder) {
            std::string relative;
            for (const auto& part : parts) relative += (relative.empty() ? "" : "/") + part;
            auto [recorded, stored] = entry_sizes(archive.get(), index);
            EntryBounds bounds{name, recorded, stored, limits.max_total_bytes - total, limits};
            auto written = write_entry(archive.get(), index, parent->get(), parts.back(), bounds,
                                       executables.count(relative) > 0);
            if (!written) return fail(written.error());
            total += *written;
        }
        outcome.written.push_back(name);
    }
    return outcome;
}

void remove_unpack_leftovers(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Links to folders are not followed: only this folder's own content goes.
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
        if (!is_part_name(it->path().filename().string())) continue;
        if (fs::remove(it->path(), ignored))
            spdlog::info("已删除未完成的解压文件：{}", it->path().string());
    }
}
