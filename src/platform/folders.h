// Where the operating system keeps things for this user and this program.
#pragma once

#include <optional>
#include <string>

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty
// when neither can be determined.
std::string user_config_folder();

// The user's state folder ($XDG_STATE_HOME, else ~/.local/state); empty when
// neither can be determined.
std::string user_state_folder();

// Where the program's log named file_name lives, whatever folder the program
// was started in: $state/videotools/log/file_name; empty without a state folder.
std::string program_log_path(const std::string& file_name);

// Creates the folder and any missing parents (0777 before the umask).
bool make_folders(const std::string& path);

// Raw bytes of the running executable's path, when the system reports it.
std::optional<std::string> executable_path();
