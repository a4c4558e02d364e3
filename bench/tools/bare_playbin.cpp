// A yardstick for the at-rest measurement: a GStreamer playbin and nothing else, playing one
// file into a given sink until it ends or the process is told to stop.
//
//   bare_playbin FILE [SINK-DESCRIPTION]
#include <glib-unix.h>
#include <gst/gst.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Global because the callbacks are registered with null user data and have no other way to reach
// the loop.
GMainLoop* Loop = nullptr;

gboolean OnBusMessage(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        g_main_loop_quit(Loop);
    // TRUE keeps the watch installed for later messages.
    return TRUE;
}

// GLib calls this from the main loop and not inside the signal handler, so quitting the loop here
// is allowed.
gboolean OnStop(gpointer) {
    g_main_loop_quit(Loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_playbin FILE [SINK-DESCRIPTION]\n");
        return 2;
    }
    gst_init(&argc, &argv);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) return 1;
    gchar* uri = gst_filename_to_uri(argv[1], nullptr);
    g_object_set(playbin, "uri", uri, nullptr);
    g_free(uri);
    if (argc > 2) {
        GError* error = nullptr;
        // TRUE exposes the bin's unlinked pad as its own, which playbin needs to link to it.
        GstElement* sink = gst_parse_bin_from_description(argv[2], TRUE, &error);
        if (!sink) {
            std::fprintf(stderr, "bare_playbin: %s\n", error ? error->message : "bad sink");
            return 1;
        }
        g_object_set(playbin, "audio-sink", sink, nullptr);
    }
    Loop = g_main_loop_new(nullptr, FALSE);
    GstBus* bus = gst_element_get_bus(playbin);
    gst_bus_add_watch(bus, OnBusMessage, nullptr);
    // The watch holds its own reference to the bus, so this one can go.
    gst_object_unref(bus);
    g_unix_signal_add(SIGTERM, OnStop, nullptr);
    g_unix_signal_add(SIGINT, OnStop, nullptr);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    g_main_loop_run(Loop);
    // An element must be back in the NULL state before its last reference is dropped.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    g_main_loop_unref(Loop);
    return 0;
}
