// The smallest WebKitGTK program that shows a built page from disk: the
// yardstick for the program's start-up time and memory.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <string>

// A requestAnimationFrame callback runs before its frame is painted, so the inner one, a frame
// later, reports only after the first frame has had its turn.
static const char* kFirstFrameScript =
    "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.bench.postMessage('frame'))));";

static void on_frame(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Wall-clock milliseconds, comparable with a stamp taken by another process: 5 s and 250000000
    // ns print as 5250.000.
    std::fprintf(stderr, "first-frame %.3f\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
}

int main(int argc, char** argv) {
    // Counted before gtk_init removes the options it knows, so a GTK option on the command line
    // also ends in the usage text.
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_webview PAGE.html\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected at document start, the script adds its listener before the load event can fire.
    webkit_user_content_manager_add_script(
        content,
        webkit_user_script_new(kFirstFrameScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    // The name must match the one in the script and the detail after "::" in the signal below.
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_frame), nullptr);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    // The built page loads its modules relative to itself.
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
    gtk_container_add(GTK_CONTAINER(window), view);
    // on_frame does not quit, so the main loop runs until the window is closed.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    char* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
