// Temporary files and folders that jobs make beside their results. Every name
// carries the process id (".vt-<pid>-<random>..."), and every one is noted in
// a list of this process's in the user's state folder, so that what a killed
// program left behind is found and removed by the next start. The list alone
// says what is a work file: a user's file may look like one.
#pragma once

#include <memory>
#include <string>

#include "app/result.h"

// "<folder>/.vt-<pid>-<random><suffix>": short, so any result name the file
// system allows leaves room for it. Nothing is created.
std::string work_path(const std::string& folder, const std::string& suffix);

// True when no process with that pid is alive (this one always is).
bool process_ended(int pid);

// Notes a work path in this process's list, for the next start to remove if
// the process is killed before it does.
void note_work_path(const std::string& path);

// Removes the work files and folders of ended processes noted in their lists,
// then the lists. At start the process's own pid counts as ended: a list
// under it was left by an earlier process that had the same pid. Only what a
// list names is removed, never a file for the look of its name.
void remove_listed_leftovers(bool at_start);

// Moves from to to unless something is at to; 0, or the errno (EEXIST when
// the name is taken). Never replaces anything.
int move_no_replace(const std::string& from, const std::string& to);

// A work file path that is removed when the holder ends, unless kept.
class WorkFile {
  public:
    WorkFile() = default;
    explicit WorkFile(std::string path);
    ~WorkFile();
    WorkFile(WorkFile&& other) noexcept;
    WorkFile& operator=(WorkFile&& other) noexcept;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    const std::string& path() const { return path_; }
    // The file now lives on under another name (or was never made): nothing to remove.
    void keep() { path_.clear(); }

  private:
    std::string path_;
};

// A private folder (0700) of work files, removed with its contents when the
// holder ends.
class WorkFolder {
  public:
    // Creates "<parent>/.vt-<pid>-<random><suffix>".
    static Result<std::unique_ptr<WorkFolder>> create(const std::string& parent,
                                                      const std::string& suffix);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    explicit WorkFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};
