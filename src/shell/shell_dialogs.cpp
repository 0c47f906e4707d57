// GtkFileChooserNative dialogs, run on the main thread for a worker that waits.
#include <algorithm>

#include "app/text.h"
#include "shell/shell_parts.h"

namespace {

std::string path_text(GFile* file) {
    HeldText raw(g_file_get_path(file));
    return raw ? to_utf8_lossy(raw.get()) : "";
}

bool is_folder(const char* path) {
    return path != nullptr && g_file_test(path, G_FILE_TEST_IS_DIR);
}

// Without a desktop portal the chooser is GTK's own dialog, of a size GTK
// picks; at a high scale factor it can outgrow the screen, its buttons out of
// reach. Once it shows, it is fitted to the work area of its parent's monitor.
void fit_shown_chooser(GtkWindow* parent) {
    GdkWindow* drawn = gtk_widget_get_window(GTK_WIDGET(parent));
    if (drawn == nullptr) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(drawn), drawn);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWindow* dialog = GTK_WINDOW(item->data);
        if (!GTK_IS_FILE_CHOOSER_DIALOG(dialog) || gtk_window_get_transient_for(dialog) != parent)
            continue;
        int width = 0, height = 0;
        gtk_window_get_size(dialog, &width, &height);
        if (width <= area.width && height <= area.height) continue;
        width = std::min(width, area.width);
        height = std::min(height, area.height);
        gtk_window_resize(dialog, width, height);
        gtk_window_move(dialog, area.x + (area.width - width) / 2,
                        area.y + (area.height - height) / 2);
    }
    g_list_free(windows);
}

}  // namespace

// A chooser left to itself opens on "Recent", where a folder cannot be chosen.
std::string GtkDialogs::starting_folder() const {
    if (is_folder(last_folder_.c_str())) return last_folder_;
    const char* videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
    return is_folder(videos) ? videos : g_get_home_dir();
}

// Shows a chooser and returns the chosen paths, or nullopt when cancelled.
std::optional<std::vector<std::string>> GtkDialogs::run_chooser(GtkFileChooserAction action,
                                                                const char* title,
                                                                const FileFilter* filter) {
    std::optional<std::vector<std::string>> chosen;
    run_on_main_thread_and_wait([&] {
        HeldObject<GtkFileChooserNative> dialog(
            gtk_file_chooser_native_new(title, parent_, action, nullptr, nullptr));
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
        gtk_file_chooser_set_select_multiple(chooser, action == GTK_FILE_CHOOSER_ACTION_OPEN);
        gtk_file_chooser_set_current_folder(chooser, starting_folder().c_str());
        if (filter != nullptr) {
            GtkFileFilter* patterns = gtk_file_filter_new();
            gtk_file_filter_set_name(patterns, filter->name.c_str());
            for (const auto& extension : filter->extensions)
                gtk_file_filter_add_pattern(patterns, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(chooser, patterns);  // takes ownership
        }
        // Runs inside the dialog's own loop, once it shows.
        run_on_main_thread([parent = parent_] { fit_shown_chooser(parent); });
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
            std::vector<std::string> paths;
            GSList* files = gtk_file_chooser_get_files(chooser);
            for (GSList* item = files; item != nullptr; item = item->next)
                paths.push_back(path_text(G_FILE(item->data)));
            g_slist_free_full(files, g_object_unref);
            // The next chooser opens where this one ended.
            HeldText folder(gtk_file_chooser_get_current_folder(chooser));
            if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER && !paths.empty())
                last_folder_ = paths.front();
            else if (folder)
                last_folder_ = folder.get();
            chosen = std::move(paths);
        }
    });
    return chosen;
}

std::optional<std::vector<std::string>> GtkDialogs::choose_files(const FileFilter& filter) {
    return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, "选择文件", &filter);
}

std::optional<std::string> GtkDialogs::choose_folder() {
    auto chosen = run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择文件夹", nullptr);
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen->front();
}
