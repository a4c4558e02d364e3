#include "platform/media_player.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "platform/system_info.h"
#include "platform/text.h"

#if defined(__SANITIZE_THREAD__)
#define QMV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QMV_THREAD_SANITIZER 1
#endif
#endif
#if QMV_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace qmv::platform {

namespace {

// A message goes from the thread that posts it (a streaming thread, or the UI thread for
// the player's own reports) to the bus thread through the bus's queue, whose atomics and
// locks order its making before its reading. GLib is not built with ThreadSanitizer, which
// cannot see them and would take every read of a message on the bus thread for a race
// with its making; in such a build the hand-over is told to it: released by the posting
// thread just before the message is queued (a bus's sync handler runs there), acquired
// once it is taken off the queue.
#if QMV_THREAD_SANITIZER
GstBusSyncReply ReleaseMessageToBusThread(GstBus*, GstMessage* message, gpointer) {
    __tsan_release(message);
    return GST_BUS_PASS;
}
void WatchHandOver(GstBus* bus) { gst_bus_set_sync_handler(bus, ReleaseMessageToBusThread, nullptr, nullptr); }
void AcquireOnBusThread(GstMessage* message) { __tsan_acquire(message); }
#else
void WatchHandOver(GstBus*) {}
void AcquireOnBusThread(GstMessage*) {}
#endif

// playbin's flags: audio, and the volume applied in software so that it acts on every sink.
constexpr guint PlayFlagAudio = 0x2;
constexpr guint PlayFlagSoftVolume = 0x10;

constexpr const char* ReportStructure = "qmv-report";
constexpr const char* QuitStructure = "qmv-quit";

bool InitialiseGStreamer() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ready = gst_init_check(nullptr, nullptr, &error) != FALSE;
        if (error) g_error_free(error);
    });
    return ready;
}

class GStreamerPlayer final : public MediaPlayer {
public:
    // GStreamer's start and the playbin are made on the player's own thread, which then
    // watches the bus: the program's start goes on meanwhile. Calls that need the pipeline
    // wait for it; the volume, the automatic start and the event sinks are kept until then.
    explicit GStreamerPlayer(bool olderGeneration) : olderGeneration_(olderGeneration) {}

    // GStreamer's start loads libraries and registers types, as the display's OpenGL set-up
    // does: the two are kept apart (run at once they were seen to block each other), so the
    // pipeline is begun only when asked, or by the first call that needs it.
    void BeginPreparing() override {
        std::lock_guard lock(readyMutex_);
        if (begun_) return;
        begun_ = true;
        busThread_ = std::thread([this] {
            if (MakePipeline()) WatchBus();
        });
    }

    ~GStreamerPlayer() override { Close(); }

    bool Available() const override { return Ready(); }

    bool SetUrl(std::u16string_view devicePath) override {
        if (closed_ || !Ready()) return false;
        std::string host = HostPath(devicePath);
        if (host.empty() || host[0] != '/') return false;
        gchar* uri = gst_filename_to_uri(host.c_str(), nullptr);
        if (!uri) return false;
        // The file source's open would wait for a FIFO's writer, on this thread: anything
        // there that is not a regular file is treated as a file that cannot be opened.
        struct stat info {};
        const bool unopenable = ::stat(host.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        // NULL stops the streaming threads, so every report of the previous track is on the
        // bus before the reports below (the bus is not flushed on the way); and only NULL
        // clears what an error left behind, READY would carry it into the next track.
        gst_element_set_state(playbin_, GST_STATE_NULL);
        pauseAsked_ = false;
        uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            generation = BeginGeneration();
            durationSeconds_ = 0;
            loaded_ = true;
            loadedPath_ = devicePath;
            if (tags_) gst_tag_list_unref(tags_);
            tags_ = nullptr;
        }
        unopenable_ = unopenable;
        g_object_set(playbin_, "uri", uri, nullptr);
        g_free(uri);
        PostReport(PlayState::Stopped, 0);
        // No buffering messages come for local files; the preroll stands for the control's
        // opening of the media, which it reports as buffering.
        PostReport(PlayState::Buffering, generation);
        if (unopenable) {
            // The same error the source raises for a file it cannot open, without opening it.
            GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, "not a regular file");
            gst_bus_post(bus_, gst_message_new_error(GST_OBJECT(playbin_), error, host.c_str()));
            g_error_free(error);
            return true;
        }
        gst_element_set_state(playbin_, autoStart_ ? GST_STATE_PLAYING : GST_STATE_PAUSED);
        return true;
    }

    void Play() override {
        if (closed_ || !Loaded() || unopenable_ || !Ready()) return;
        gst_element_set_state(playbin_, GST_STATE_PLAYING);
    }

    void Pause() override {
        if (closed_ || !Loaded() || unopenable_ || !Ready()) return;
        pauseAsked_ = true;
        gst_element_set_state(playbin_, GST_STATE_PAUSED);
    }

    void Stop() override {
        if (closed_ || !Loaded() || !Ready()) return;
        gst_element_set_state(playbin_, GST_STATE_READY);
        pauseAsked_ = false;
        uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            generation = BeginGeneration();
        }
        PostReport(PlayState::Stopped, generation);
    }

    double Position() const override {
        if (closed_ || !Ready()) return 0;
        {
            std::lock_guard lock(mutex_);
            if (!prerolled_) return pendingSeek_ >= 0 ? pendingSeek_ : 0;
            // A flushing seek re-prerolls: until it has, the pipeline answers 0 or nothing.
            if (seekingTo_ >= 0) return seekingTo_;
        }
        gint64 position = 0;
        if (!gst_element_query_position(playbin_, GST_FORMAT_TIME, &position) || position < 0) return 0;
        return static_cast<double>(position) / GST_SECOND;
    }

    void SetPosition(double seconds) override {
        if (closed_ || !Loaded() || unopenable_ || !std::isfinite(seconds) || !Ready()) return;
        if (seconds < 0) seconds = 0;
        {
            std::lock_guard lock(mutex_);
            if (!prerolled_) {
                pendingSeek_ = seconds;
                return;
            }
        }
        Seek(seconds);
    }

    PlayState State() const override { return state_.load(); }

    int32_t Volume() const override { return volume_; }

    void SetVolume(int32_t volume) override {
        volume_ = volume < 0 ? 0 : volume > 100 ? 100 : volume;
        // Before the pipeline exists the value waits; MakePipeline sets it.
        std::lock_guard lock(readyMutex_);
        if (made_ && playbin_ && !closed_) g_object_set(playbin_, "volume", volume_ / 100.0, nullptr);
    }

    void SetAutoStart(bool on) override { autoStart_ = on; }
    void SetErrorDialogs(bool) override {}

    int32_t PlaylistCount() const override { return Loaded() ? 1 : 0; }

    double ItemDuration() const override {
        if (closed_ || !Loaded() || !Ready()) return 0;
        gint64 duration = 0;
        if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &duration) && duration > 0)
            return static_cast<double>(duration) / GST_SECOND;
        std::lock_guard lock(mutex_);
        return durationSeconds_;
    }

    std::u16string ItemInfo(std::u16string_view attribute) const override {
        const char* tag = attribute == u"Title"    ? GST_TAG_TITLE
                          : attribute == u"Album"  ? GST_TAG_ALBUM
                          : attribute == u"Artist" ? GST_TAG_ARTIST
                                                   : nullptr;
        if (!tag) return {};
        std::lock_guard lock(mutex_);
        if (!tags_) return {};
        gchar* value = nullptr;
        if (!gst_tag_list_get_string(tags_, tag, &value) || !value) return {};
        std::u16string text = FromUtf8(value);
        g_free(value);
        return text;
    }

    std::u16string VersionInfo() const override {
        gchar* version = gst_version_string();
        std::u16string text = FromUtf8(version);
        g_free(version);
        return text;
    }

    uint32_t Advise(PlayerEventSink sink) override {
        if (!sink || closed_) return 0;
        std::lock_guard lock(sinkMutex_);
        uint32_t cookie = nextCookie_++;
        sinks_.emplace(cookie, std::move(sink));
        return cookie;
    }

    bool Unadvise(uint32_t cookie) override {
        // Waits for a report being handed to the sinks, so the sink may go away afterwards.
        std::lock_guard lock(sinkMutex_);
        return sinks_.erase(cookie) > 0;
    }

    void Close() override {
        if (closed_.exchange(true)) return;
        if (!Ready()) {
            if (busThread_.joinable()) busThread_.join();
            return;
        }
        gst_bus_post(bus_, gst_message_new_application(GST_OBJECT(playbin_), gst_structure_new_empty(QuitStructure)));
        if (busThread_.joinable()) busThread_.join();
        gst_element_set_state(playbin_, GST_STATE_NULL);
        {
            std::lock_guard lock(mutex_);
            if (tags_) gst_tag_list_unref(tags_);
            tags_ = nullptr;
            loaded_ = false;
        }
        {
            std::lock_guard lock(sinkMutex_);
            sinks_.clear();
        }
        gst_object_unref(bus_);
        gst_object_unref(playbin_);
    }

private:
    // The player's thread: GStreamer started, the playbin made and set up. False when
    // either is not there.
    bool MakePipeline() {
        GstElement* playbin = nullptr;
        if (InitialiseGStreamer()) playbin = gst_element_factory_make("playbin", "qmv-player");
        if (playbin) {
            gst_object_ref_sink(playbin);
            g_object_set(playbin, "flags", PlayFlagAudio | PlayFlagSoftVolume, "auto-flush-bus", FALSE, nullptr);
            if (const char* description = std::getenv("QMV_AUDIO_SINK"); description && *description) {
                GError* error = nullptr;
                GstElement* sink = gst_parse_bin_from_description(description, TRUE, &error);
                if (error) g_error_free(error);
                if (sink) g_object_set(playbin, "audio-sink", sink, nullptr);  // takes the floating reference
            }
        }
        {
            std::lock_guard lock(readyMutex_);
            playbin_ = playbin;
            bus_ = playbin ? gst_element_get_bus(playbin) : nullptr;
            if (bus_) WatchHandOver(bus_);
            if (playbin) g_object_set(playbin, "volume", volume_ / 100.0, nullptr);
            made_ = true;
        }
        readyChanged_.notify_all();
        return playbin != nullptr;
    }

    // Waits until the player's thread has made the pipeline; whether there is one. After
    // it, playbin_ and bus_ do not change until Close.
    bool Ready() const {
        const_cast<GStreamerPlayer*>(this)->BeginPreparing();
        std::unique_lock lock(readyMutex_);
        readyChanged_.wait(lock, [this] { return made_; });
        return playbin_ != nullptr;
    }

    // A new track or a stop: reports of the pipeline's earlier states no longer count, and
    // no preroll or seek is pending. Under mutex_.
    uint64_t BeginGeneration() {
        prerolled_ = false;
        pendingSeek_ = -1;
        seekingTo_ = -1;
        return ++generation_;
    }

    bool Loaded() const {
        std::lock_guard lock(mutex_);
        return loaded_;
    }

    void Seek(double seconds) {
        {
            std::lock_guard lock(mutex_);
            seekingTo_ = seconds;
        }
        auto target = static_cast<gint64>(seconds * GST_SECOND);
        gst_element_seek_simple(playbin_, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target);
    }

    // A report of the player's own (a stop, the opening of a track) goes through the bus as
    // well, so that it keeps its place among the pipeline's reports. A non-zero generation
    // marks the start of a preroll, after which a position set early is applied.
    void PostReport(PlayState state, uint64_t generation) {
        GstStructure* report = gst_structure_new(ReportStructure, "state", G_TYPE_INT, static_cast<int>(state),
                                                 "generation", G_TYPE_UINT64, static_cast<guint64>(generation),
                                                 nullptr);
        gst_bus_post(bus_, gst_message_new_application(GST_OBJECT(playbin_), report));
    }

    // An error message's text and its debug details ("Your GStreamer installation is
    // missing a plug-in. (...: Missing decoder: ...)"), their line breaks as spaces.
    static std::u16string ErrorReason(GstMessage* message) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        std::string text = error && error->message ? error->message : "unknown error";
        if (debug && *debug) text += std::string(" (") + debug + ")";
        if (error) g_error_free(error);
        g_free(debug);
        for (char& c : text)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        return FromUtf8(text);
    }

    void Report(const PlayerEvent& event) {
        if (event.kind == PlayerEvent::Kind::PlayStateChange) state_ = event.state;
        std::lock_guard lock(sinkMutex_);
        for (auto& [cookie, sink] : sinks_) sink(event);
    }

    void ReportState(PlayState state) { Report(PlayerEvent{PlayerEvent::Kind::PlayStateChange, state, {}, {}}); }

    // The player's own thread: takes the bus's messages in the order they were posted.
    void WatchBus() {
        uint64_t awaitedPreroll = 0;  // generation whose first preroll is still to come
        bool errorReported = false;   // one media error per loaded track
        for (;;) {
            GstMessage* message = gst_bus_timed_pop(bus_, GST_CLOCK_TIME_NONE);
            if (!message) continue;
            AcquireOnBusThread(message);
            bool quit = HandleMessage(message, awaitedPreroll, errorReported);
            gst_message_unref(message);
            if (quit) return;
        }
    }

    bool HandleMessage(GstMessage* message, uint64_t& awaitedPreroll, bool& errorReported) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_APPLICATION: {
                const GstStructure* body = gst_message_get_structure(message);
                if (gst_structure_has_name(body, QuitStructure)) return true;
                if (!gst_structure_has_name(body, ReportStructure)) break;
                int state = 0;
                guint64 generation = 0;
                gst_structure_get_int(body, "state", &state);
                gst_structure_get_uint64(body, "generation", &generation);
                if (generation) {
                    awaitedPreroll = generation;
                    errorReported = false;
                }
                ReportState(static_cast<PlayState>(state));
                break;
            }
            case GST_MESSAGE_ASYNC_DONE: {
                if (!awaitedPreroll) {
                    std::lock_guard lock(mutex_);
                    seekingTo_ = -1;  // the seek has settled
                    break;
                }
                double seek = -1;
                {
                    std::lock_guard lock(mutex_);
                    if (generation_ != awaitedPreroll) break;
                    prerolled_ = true;
                    seek = pendingSeek_;
                    pendingSeek_ = -1;
                }
                awaitedPreroll = 0;
                if (seek >= 0) Seek(seek);
                break;
            }
            case GST_MESSAGE_STATE_CHANGED: {
                if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin_)) break;
                GstState old = GST_STATE_NULL, now = GST_STATE_NULL, pending = GST_STATE_NULL;
                gst_message_parse_state_changed(message, &old, &now, &pending);
                // Only a state the pipeline has settled in; the player's own stop reports
                // Stopped, and a passing pause on the way to playing is no report. A pause
                // asked for while a seek re-prerolls settles as "paused to paused".
                if (pending != GST_STATE_VOID_PENDING) break;
                PlayState settled = now == GST_STATE_PLAYING  ? PlayState::Playing
                                    : now == GST_STATE_PAUSED ? PlayState::Paused
                                                              : PlayState::Undefined;
                if (settled == PlayState::Undefined || (old == now && settled == state_.load())) break;
                if (olderGeneration_) {
                    // The older control reports a pause only when asked for one (a track
                    // loaded without playing is not paused to it), and Playing twice as
                    // playback begins: once as the media opens, once as it plays.
                    if (settled == PlayState::Paused && !pauseAsked_.exchange(false)) break;
                    if (settled == PlayState::Playing) {
                        pauseAsked_ = false;
                        ReportState(PlayState::Playing);
                    }
                }
                ReportState(settled);
                break;
            }
            case GST_MESSAGE_EOS:
                ReportState(PlayState::MediaEnded);
                // The older control stops at the end, and says so.
                if (olderGeneration_) ReportState(PlayState::Stopped);
                break;
            case GST_MESSAGE_ERROR: {
                // A file that cannot be played may raise several errors; the track has one.
                if (errorReported) break;
                errorReported = true;
                PlayerEvent event{PlayerEvent::Kind::MediaError, PlayState::Undefined, {}, ErrorReason(message)};
                {
                    std::lock_guard lock(mutex_);
                    event.item = loadedPath_;
                }
                Report(event);
                break;
            }
            case GST_MESSAGE_DURATION_CHANGED: {
                // An MP3 without a Xing header knows its length only once it plays.
                gint64 duration = 0;
                if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &duration) && duration > 0) {
                    {
                        std::lock_guard lock(mutex_);
                        durationSeconds_ = static_cast<double>(duration) / GST_SECOND;
                    }
                    Report(PlayerEvent{PlayerEvent::Kind::DurationChange, PlayState::Undefined, {}, {}});
                }
                break;
            }
            case GST_MESSAGE_TAG: {
                GstTagList* tags = nullptr;
                gst_message_parse_tag(message, &tags);
                if (!tags) break;
                std::lock_guard lock(mutex_);
                if (!tags_) tags_ = gst_tag_list_new_empty();
                gst_tag_list_insert(tags_, tags, GST_TAG_MERGE_KEEP);
                gst_tag_list_unref(tags);
                break;
            }
            default:
                break;
        }
        return false;
    }

    mutable std::mutex readyMutex_;
    mutable std::condition_variable readyChanged_;
    bool begun_ = false;            // under readyMutex_: the player's thread was started
    bool made_ = false;             // under readyMutex_: MakePipeline has finished
    GstElement* playbin_ = nullptr;  // set once by MakePipeline; null when it failed
    GstBus* bus_ = nullptr;
    std::thread busThread_;
    std::atomic<bool> closed_{false};
    std::atomic<PlayState> state_{PlayState::Undefined};
    std::atomic<bool> autoStart_{true};
    std::atomic<int32_t> volume_{100};
    std::atomic<bool> unopenable_{false};  // the loaded path is no regular file: never handed to the pipeline
    // The platform generation whose report sequence the player follows (see the header).
    const bool olderGeneration_;
    // Pause was called and its settled state is still to be reported (older generation).
    std::atomic<bool> pauseAsked_{false};

    // Shared by the UI thread and the player's thread.
    mutable std::mutex mutex_;
    uint64_t generation_ = 0;  // one more for every load and stop
    std::u16string loadedPath_;  // the track SetUrl loaded last
    bool loaded_ = false;
    bool prerolled_ = false;   // the current generation's preroll is done
    double pendingSeek_ = -1;  // a position set before the preroll; -1 none
    double seekingTo_ = -1;    // where a seek under way goes, until it settles; -1 none
    double durationSeconds_ = 0;
    GstTagList* tags_ = nullptr;

    // Held while a report is handed to the sinks, and to change them.
    std::mutex sinkMutex_;
    std::map<uint32_t, PlayerEventSink> sinks_;
    uint32_t nextCookie_ = 1;
};

}  // namespace

std::unique_ptr<MediaPlayer> OpenGStreamerPlayer() {
    return std::make_unique<GStreamerPlayer>(GetOsVersion().minor == 1);
}

}  // namespace qmv::platform
