// GtkFileChooserNative dialogs, run on the main thread for a worker that waits.
#include "app/text.h"
#include "shell/shell_parts.h"

namespace {

// Both choosers share one helper that runs the whole dialog on the GTK main thread while the
// calling thread blocks. The result travels back through a local that the lambda fills by
// reference, which works because the caller cannot return before the lambda has ended. Cancelling
// leaves that local at nullopt. A chosen item without a local path stays in the list as an empty
// string.
std::string path_text(GFile* file) {
    char* raw = g_file_get_path(file);
    std::string text = raw ? to_utf8_lossy(raw) : "";
    g_free(raw);
    return text;
}

// Shows a chooser and returns the chosen paths, or nullopt when cancelled.
std::optional<std::vector<std::string>> run_chooser(GtkFileChooserAction action, bool multiple,
                                                    const FileFilter* filter) {
    std::optional<std::vector<std::string>> chosen;
    run_on_main_thread_and_wait([&] {
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, multiple);
        if (filter != nullptr) {
            GtkFileFilter* patterns = gtk_file_filter_new();
            gtk_file_filter_set_name(patterns, filter->name.c_str());
            // Extensions come without their dot: "mp4" becomes the pattern "*.mp4".
            for (const auto& extension : filter->extensions)
                gtk_file_filter_add_pattern(patterns, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(chooser, patterns);  // takes ownership
        }
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            std::vector<std::string> paths;
            GSList* files = gtk_file_chooser_get_files(chooser);
            for (GSList* item = files; item != nullptr; item = item->next)
                paths.push_back(path_text(G_FILE(item->data)));
            // The list and each GFile in it belong to the caller, so both are released, after
            // path_text has copied the paths out.
            g_slist_free_full(files, g_object_unref);
            chosen = std::move(paths);
        }
        g_object_unref(dialog);
    });
    return chosen;
}

}  // namespace

std::optional<std::vector<std::string>> GtkDialogs::choose_files(const FileFilter& filter) {
    return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, true, &filter);
}

std::optional<std::string> GtkDialogs::choose_folder() {
    auto chosen = run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, nullptr);
    // An accepted dialog with no item counts as cancelled, which also keeps front() off an empty
    // vector.
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen->front();
}
