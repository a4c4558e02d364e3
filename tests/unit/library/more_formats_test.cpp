// FLAC, Ogg Vorbis, Opus and AAC files made by the real encoders (flac, oggenc, opusenc,
// ffmpeg) and tagged by mutagen, read through the media-information service, qmv-probe and
// the library's caches; hostile files under the same names; and the setting MoreFormats
// turning all of it off. Skipped where the tools are missing; the set-up script installs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "album_fixture.h"
#include "library/album_art.h"
#include "library/album_loading.h"
#include "library/tag_cache.h"
#include "library/track_panels.h"
#include "platform/tag_library_reader.h"
#include "platform/text.h"
#include "support/process.h"

using namespace qmv;
using namespace qmv::library;
using test::operator+;
using test::Bytes;

namespace {

// The command goes to /bin/sh as a single -c argument, so redirections, && and quotes in it are
// the shell's to interpret. Callers treat 0 as success; 60 seconds is the limit handed to
// RunToEnd.
int Shell(const std::string& command, std::string* output = nullptr) {
    return test::RunToEnd("/bin/sh", {"-c", command}, {}, output, std::chrono::seconds(60));
}

// The name goes into the command line unquoted, so it must be a plain word. Both outputs are
// discarded because only the exit code of "command -v" matters.
bool HaveCommand(const std::string& name) { return Shell("command -v " + name + " >/dev/null 2>&1") == 0; }

// Makes one shell word of any text. Inside single quotes the shell gives no character a special
// meaning, so only the quote itself needs work: it closes the string, adds an escaped quote and
// opens the string again. For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Tags a file with mutagen: the four texts, a track "7/12", a date, and two pictures: a
// back cover first, then the front cover, so that the front cover has to be looked for.
// MP4 has no picture types: there the front cover is the first "covr" image.
constexpr const char* MutagenScript = R"(
import sys, base64
from mutagen.flac import FLAC, Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.mp4 import MP4, MP4Cover
path, kind, title, artist, album, front, front_mime, back, back_mime = sys.argv[1:10]
def picture(name, mime, kind):
    p = Picture()
    p.type, p.mime, p.desc = kind, mime, ''
    with open(name, 'rb') as f:
        p.data = f.read()
    return p
pictures = [picture(back, back_mime, 4), picture(front, front_mime, 3)]
if kind == 'm4a':
    f = MP4(path)
    f['\xa9nam'], f['\xa9ART'], f['\xa9alb'] = [title], [artist], [album]
    f['trkn'], f['\xa9day'] = [(7, 12)], ['2019-05-01']
    form = lambda m: MP4Cover.FORMAT_PNG if m == 'image/png' else MP4Cover.FORMAT_JPEG
    f['covr'] = [MP4Cover(pictures[1].data, imageformat=form(front_mime)),
                 MP4Cover(pictures[0].data, imageformat=form(back_mime))]
else:
    f = {'flac': FLAC, 'ogg': OggVorbis, 'opus': OggOpus}[kind](path)
    f['TITLE'], f['ARTIST'], f['ALBUM'] = [title, 'second value'], artist, album
    f['TRACKNUMBER'], f['DATE'] = '7/12', '2019-05-01'
    if kind == 'flac':
        f.clear_pictures()
        for p in pictures:
            f.add_picture(p)
    else:
        f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode('ascii') for p in pictures]
f.save()
)";

// One way of producing a test file, with the answers expected for it. The command names its files
// relatively, so it has to run in the work folder, and the name it writes must equal `file`, which
// Make removes first and tags afterwards.
struct Format {
    const char* name;
    const char* file;     // made from tone.wav in the work folder
    const char* command;  // the encoder's command line
    const char* kind;     // the mutagen class
    MediaType type;
    const char* probeType;
};

// Tests pick rows by index: 0 must stay the FLAC row and 3 the opusenc row, so new rows belong at
// the end. The row o.ogg expects Opus although its name says .ogg, which shows that the type
// follows the content and not the extension.
const Format Formats[] = {
    {"flac", "t.flac", "flac -s -f -o t.flac tone.wav", "flac", MediaType::Flac, "flac"},
    {"oggenc", "t.ogg", "oggenc -Q -o t.ogg tone.wav", "ogg", MediaType::Ogg, "ogg"},
    {"oggenc as .oga", "t.oga", "oggenc -Q -o t.oga tone.wav", "ogg", MediaType::Ogg, "ogg"},
    {"opusenc", "t.opus", "opusenc --quiet tone.wav t.opus", "opus", MediaType::Opus, "opus"},
    {"ffmpeg opus as .ogg", "o.ogg", "ffmpeg -v error -y -i tone.wav -c:a libopus o.ogg", "opus", MediaType::Opus,
     "opus"},
    {"ffmpeg aac", "t.m4a", "ffmpeg -v error -y -i tone.wav -c:a aac -b:a 96k t.m4a", "m4a", MediaType::M4a, "m4a"},
};

// The same text twice, as UTF-8 for the tagging script and the probe's output and as UTF-16 for
// the service. A hex escape swallows every hex digit after it; here a space follows the last byte
// of each character and ends it.
constexpr const char* Title = "Caf\xC3\xA9 \xE2\x80\x93 Nuit";
constexpr const char16_t* Title16 = u"Caf\u00E9 \u2013 Nuit";

// SetUp makes the tone, the covers and tag.py once per test; Make turns them into a tagged file.
// That file is then read either in this process by ReadTrack or by the separate program through
// ProbeLine, with ProbeMs giving ffprobe's length to compare against.
class MoreFormatsTest : public test::AlbumTest {
protected:
    void SetUp() override {
        AlbumTest::SetUp();
        // GTEST_SKIP returns from SetUp, and googletest then does not run the test body, so no
        // test starts with half of its tools.
        for (const char* tool : {"flac", "oggenc", "opusenc", "ffmpeg", "ffprobe"})
            if (!HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
        // The system's interpreter is tried before the one on the PATH, which may be a different
        // installation without mutagen. The first that can import the module is kept for all later
        // scripts.
        for (const char* python : {"/usr/bin/python3", "python3"})
            if (Shell(std::string(python) + " -c 'import mutagen' >/dev/null 2>&1") == 0) {
                python_ = python;
                break;
            }
        if (python_.empty()) GTEST_SKIP() << "python3-mutagen is not installed";
        work_ = Host("work");
        std::filesystem::create_directories(work_);
        // The stream is a temporary, destroyed at the end of this statement, so the script is
        // flushed and closed before Python opens it.
        std::ofstream(work_ + "/tag.py") << MutagenScript;
        // Three seconds of a tone at 44100 Hz, stereo; a red JPEG front cover, a PNG back cover.
        ASSERT_EQ(Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -ac 2 tone.wav"), 0);
        ASSERT_EQ(Run("ffmpeg -v error -f lavfi -i color=c=blue:s=24x24 -frames:v 1 back.png"), 0);
        ASSERT_EQ(Run("ffmpeg -v error -f lavfi -i color=c=green:s=20x20 -frames:v 1 front.png"), 0);
        Put("work/front.jpg", front_);
    }

    // Joining with && keeps a command from running in some other folder when the change of folder
    // fails. Each call starts a new shell, so nothing but files carries over from one command to
    // the next.
    int Run(const std::string& command, std::string* output = nullptr) {
        return Shell("cd " + Quote(work_) + " && " + command, output);
    }

    // Encodes and tags one format in the work folder.
    void Make(const Format& f, const char* front = "front.jpg", const char* frontMime = "image/jpeg") {
        // Without this, a file left by an earlier call, already tagged, could pass for the
        // encoder's new output.
        std::filesystem::remove(work_ + "/" + f.file);
        ASSERT_EQ(Run(f.command), 0) << f.name;
        // The order must match the nine names that tag.py unpacks from sys.argv[1:10]: path, kind,
        // title, artist, album, then front and back picture, each followed by its MIME type. Texts
        // with spaces are quoted to stay single arguments.
        ASSERT_EQ(Run(python_ + " tag.py " + f.file + " " + f.kind + " " + Quote(Title) + " 'The Band' 'First Record' " +
                      front + " " + frontMime + " back.png image/png"),
                  0)
            << f.name;
    }

    // ffprobe prints seconds, so "3.000000" becomes 3000. After a failed run the result is -1; the
    // callers' tolerance of one per cent is then -0.01, which no difference can meet, so the
    // comparison fails instead of passing by accident.
    double ProbeMs(const std::string& file) {
        std::string output;
        if (Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + file, &output) != 0) return -1;
        return std::atof(output.c_str()) * 1000.0;
    }

    // qmv-probe's line for one file of the work folder.
    std::string ProbeLine(const std::string& file) {
        std::string output;
        // The exit code is not looked at: a failed run shows up as missing or wrong fields in the
        // line. Standard error is dropped so that messages cannot mix with the JSON.
        Run(std::string(QMV_PROBE_BINARY) + " " + file + " 2>/dev/null", &output);
        return output;
    }

    // Holds a copy of everything the service said about a track, so that tests can check it after
    // the track is closed and the lock released.
    struct Read {
        bool opened = false;
        MediaType type = MediaType::None;
        uint32_t ms = 0;
        TagInfo tags;
    };
    // The lock covers the whole sequence from open to close, because the getters speak of
    // whichever track the shared object has open. They are called even when OpenTrack refuses the
    // file: the tests of bad files rely on seeing type None and length 0 then. An empty
    // pictureFile asks for the tags without a picture.
    Read ReadTrack(const std::u16string& path, const std::u16string& pictureFile) {
        Read r;
        platform::LockGuard lock(MediaInfo->ObjectLock());
        r.opened = MediaInfo->OpenTrack(path);
        r.type = MediaInfo->Type();
        r.ms = MediaInfo->GetDurationMs();
        MediaInfo->GetTrackTags(r.tags, true, pictureFile);
        MediaInfo->CloseTrack();
        return r;
    }

    // Cuts one value out of a JSON line by plain text search. Strings keep their quotes and
    // numbers come bare: from {"title":"Raw","track":4} the name title gives "Raw" with quotes and
    // track gives 4. A missing name gives an empty string. The value must not contain an escaped
    // quote, since a string ends at the first quote found.
    static std::string Field(const std::string& line, const std::string& name) {
        const std::string key = "\"" + name + "\":";
        size_t at = line.find(key);
        if (at == std::string::npos) return {};
        at += key.size();
        // For a string the search starts one past the opening quote, and the + 1 behind it takes
        // the closing quote into the result. Other values end before the next comma or brace.
        size_t end = line[at] == '"' ? line.find('"', at + 1) + 1 : line.find_first_of(",}", at);
        return line.substr(at, end - at);
    }

    // Kept in memory as well as written to front.jpg, so that an extracted cover can be compared
    // byte for byte; a cover that had been encoded again would not match.
    const Bytes front_ = test::EncodeJpeg(32, 32, 250, 0, 0);
    std::string python_;
    std::string work_;
};

TEST_F(MoreFormatsTest, EncodedAndTaggedFilesGiveTagsFrontCoverAndLength) {
    for (const Format& f : Formats) {
        Make(f);
        // The picture of the previous format has the same bytes, so if it were left in place it
        // would satisfy the comparison even when nothing was extracted.
        std::filesystem::remove(Host("work/picture.bin"));
        Read r = ReadTrack(test::Device(std::string("work/") + f.file), u"\\work\\picture.bin");
        EXPECT_TRUE(r.opened) << f.name;
        EXPECT_EQ(r.type, f.type) << f.name;
        // The script writes a second TITLE value for the FLAC and Ogg kinds; the M4A file gets one
        // title only.
        EXPECT_EQ(r.tags.title, Title16) << f.name << ": the first of two values";
        EXPECT_EQ(r.tags.artist, u"The Band") << f.name;
        EXPECT_EQ(r.tags.album, u"First Record") << f.name;
        EXPECT_EQ(r.tags.track, 7) << f.name;
        EXPECT_EQ(r.tags.year, 2019) << f.name;
        // The back cover is a PNG, so the kind alone already tells which of the two pictures was
        // taken.
        EXPECT_EQ(r.tags.picture, PictureKind::Jpeg) << f.name;
        EXPECT_EQ(Get("work/picture.bin"), front_) << f.name << ": the front cover, not the back cover before it";
        double probed = ProbeMs(f.file);
        // Compared with ffprobe rather than with 3000, since a lossy encoder may make the stream
        // slightly longer than its source. One per cent is about 30 ms here.
        EXPECT_NEAR(r.ms, probed, probed * 0.01) << f.name;

        // Without a picture file the tags alone; no file is written.
        std::filesystem::remove(Host("work/picture.bin"));
        Read plain = ReadTrack(test::Device(std::string("work/") + f.file), u"");
        EXPECT_EQ(plain.tags.title, Title16) << f.name;
        EXPECT_EQ(plain.tags.picture, PictureKind::None) << f.name;
        EXPECT_FALSE(Exists("work/picture.bin")) << f.name;
    }
}

TEST_F(MoreFormatsTest, QmvProbeReportsThemAsItReportsAnMp3) {
    for (const Format& f : Formats) {
        // A PNG front cover this time, so that the other picture kind is embedded and named too.
        Make(f, "front.png", "image/png");
        const std::string line = ProbeLine(f.file);
        EXPECT_EQ(Field(line, "title"), "\"" + std::string(Title) + "\"") << line;
        EXPECT_EQ(Field(line, "artist"), "\"The Band\"") << line;
        EXPECT_EQ(Field(line, "album"), "\"First Record\"") << line;
        EXPECT_EQ(Field(line, "track"), "7") << line;
        EXPECT_EQ(Field(line, "year"), "2019") << line;
        EXPECT_EQ(Field(line, "picture"), "\"image/png\"") << line;
        EXPECT_EQ(Field(line, "media_type"), "\"" + std::string(f.probeType) + "\"") << line;
        double probed = ProbeMs(f.file);
        EXPECT_NEAR(std::atof(Field(line, "duration_ms").c_str()), probed, probed * 0.01) << line;
    }
}

TEST_F(MoreFormatsTest, HostileFilesGiveTheFileNameAndNoLength) {
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(19);
    Bytes noise(4096);
    for (uint8_t& b : noise) b = uint8_t(random());
    for (const Format& f : Formats) {
        Make(f);
        const Bytes whole = Get(std::string("work/") + f.file);
        const std::string name = std::string(f.file);
        const std::string stem = name.substr(0, name.rfind('.'));
        struct Hostile {
            std::string what;
            Bytes bytes;
        };
        std::vector<Hostile> files = {{"empty", {}}, {"random bytes", noise}};
        // A cut at 4 leaves a FLAC or Ogg file nothing but its signature letters. A cut at 27 ends
        // an Ogg page just after its segment count, before the table that the count announces.
        for (size_t cut : {4, 27, 60})
            files.push_back({"cut to " + std::to_string(cut), Bytes(whole.begin(), whole.begin() + long(cut))});
        // The signature of the format followed by noise.
        files.push_back({"signature and noise", Bytes(whole.begin(), whole.begin() + 40) + noise});
        for (const Hostile& h : files) {
            const std::string label = std::string(f.name) + ", " + h.what;
            Put("Music/Bad/" + name, h.bytes);
            const std::u16string path = test::Device("Music/Bad/" + name);
            Read r = ReadTrack(path, u"\\work\\picture.bin");
            EXPECT_FALSE(r.opened) << label;
            EXPECT_EQ(r.ms, 0u) << label;
            EXPECT_EQ(r.type, MediaType::None) << label;

            TagInfo info;
            // ReadTrack gave up its lock when it returned, so it is taken anew here and held to
            // the end of this pass of the loop.
            platform::LockGuard lock(MediaInfo->ObjectLock());
            MediaInfo->OpenTrack(path);
            // With nothing readable in the file, the title falls back to the file name without its
            // extension: t.flac gives "t".
            EXPECT_EQ(GetNowPlayingTags(MediaInfo, path, info), 0) << label;
            MediaInfo->CloseTrack();
            EXPECT_EQ(platform::ToUtf8(info.title), stem) << label;
        }
        // Cut later, inside the tags or the audio, a file may still give what is there (an
        // Ogg file the comment packet's start, a FLAC file its header's length), never more,
        // and an MP4 file (its index written at the end by ffmpeg) nothing at all.
        for (size_t cut : {size_t{200}, size_t{1000}, whole.size() / 2}) {
            Put("Music/Bad/" + name, Bytes(whole.begin(), whole.begin() + long(cut)));
            Read r = ReadTrack(test::Device("Music/Bad/" + name), u"");
            // The whole tone lasts 3000 ms, so this allows 100 ms for encoder padding. A reader
            // that worked out a longer time from a damaged header would exceed it.
            EXPECT_LE(r.ms, 3100u) << f.name << ", cut to " << cut;
            if (f.type == MediaType::M4a) {
                EXPECT_EQ(r.ms, 0u) << f.name << ", cut to " << cut;
            }
        }
    }
}

// Some taggers put an ID3v2 tag in front of a FLAC stream: the stream is still found behind
// it, and its Vorbis comment still gives the fields.
TEST_F(MoreFormatsTest, FlacBehindAnId3TagIsStillFlac) {
    Make(Formats[0]);
    // The Python code sits in double quotes for the shell, so its own strings use single quotes.
    // The ID3 title differs from the one in the Vorbis comment, which lets the title check below
    // tell the two sources apart.
    ASSERT_EQ(Run(python_ + " -c \"from mutagen.id3 import ID3, TIT2; t = ID3(); "
                            "t.add(TIT2(encoding=3, text='From ID3')); t.save('t.flac', v2_version=4)\""),
              0);
    // Proves that the tag really went in front of the stream; otherwise the rest would only test
    // an ordinary FLAC file.
    ASSERT_EQ(Get("work/t.flac")[0], 'I');
    Read r = ReadTrack(u"\\work\\t.flac", u"");
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.type, MediaType::Flac);
    EXPECT_EQ(r.tags.title, Title16);
    EXPECT_NEAR(r.ms, 3000, 30);
}

// A raw AAC stream (ADTS, as ffmpeg writes an .aac file): TagLib does not read it; its
// length comes from its frame headers and its ID3 tag from the ID3 reader.
TEST_F(MoreFormatsTest, RawAacStreamIsMeasuredByItsFramesAndTaggedByID3) {
    ASSERT_EQ(Run("ffmpeg -v error -y -i tone.wav -c:a aac -b:a 96k t.aac"), 0);
    ASSERT_EQ(Run(python_ + " -c \"import sys; from mutagen.id3 import ID3, TIT2, TRCK; t = ID3(); "
                            "t.add(TIT2(encoding=3, text='Raw')); t.add(TRCK(encoding=3, text='4')); "
                            "t.save('t.aac', v2_version=4)\""),
              0);
    Read r = ReadTrack(u"\\work\\t.aac", u"");
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.type, MediaType::Aac);
    EXPECT_EQ(r.tags.title, u"Raw");
    EXPECT_EQ(r.tags.track, 4);
    double probed = ProbeMs("t.aac");
    EXPECT_NEAR(r.ms, probed, probed * 0.01);
    EXPECT_EQ(Field(ProbeLine("t.aac"), "media_type"), "\"aac\"");

    const Bytes whole = Get("work/t.aac");
    std::mt19937 random(3);
    Bytes noise(4096);
    for (uint8_t& b : noise) b = uint8_t(random());
    // The tag and one frame are not a stream; cut inside the stream, the whole frames count.
    for (const Bytes& bytes : {noise, Bytes(whole.begin(), whole.begin() + 200), Bytes{0xFF, 0xF1, 0x50, 0x80, 0x00}}) {
        // Three inputs in turn: noise with no stream in it, the first 200 bytes of the tagged
        // file, and five bytes that stop before a frame is complete. None may be opened or given a
        // length.
        Put("work/bad.aac", bytes);
        Read bad = ReadTrack(u"\\work\\bad.aac", u"");
        EXPECT_FALSE(bad.opened);
        EXPECT_EQ(bad.ms, 0u);
    }
    Put("work/half.aac", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    Read half = ReadTrack(u"\\work\\half.aac", u"");
    EXPECT_TRUE(half.opened);
    // Half of the bytes is only roughly half of the time, because the ID3 tag takes up part of the
    // first half and frames differ in size. With about 3000 ms in all, anything from 1200 to 1800
    // passes.
    EXPECT_NEAR(half.ms, r.ms / 2.0, r.ms * 0.1);
}

TEST_F(MoreFormatsTest, MixedAlbumPlaysInPathOrderAndFillsTheCaches) {
    Make(Formats[0]);  // t.flac
    Make(Formats[3]);  // t.opus
    std::filesystem::create_directories(Host("Music/Mixed"));
    // The extension is in capitals here, so the scan must match it without regard to case.
    std::filesystem::copy_file(work_ + "/t.flac", Host("Music/Mixed/02 Second.FLAC"));
    std::filesystem::copy_file(work_ + "/t.opus", Host("Music/Mixed/04 Fourth.opus"));
    PutTrack("Music/Mixed/01 First.mp3", "First", "The Band", "First Record", {}, 115);
    PutTrack("Music/Mixed/03 Third.mp3", "", "", "", {}, 230);
    Put("Music/Mixed/notes.txt", test::Text("not music"));

    // Emptied first so that the list compared below holds this scan's paths alone.
    LibraryTrackList.clear();
    EXPECT_EQ(ScanLibrary(u"\\Music"), 4);
    // The numbers in the names alternate MP3 with the other formats, so a list grouped by type
    // would not match.
    EXPECT_EQ(std::vector<std::u16string>(LibraryTrackList.begin(), LibraryTrackList.end()),
              (std::vector<std::u16string>{u"\\Music\\Mixed\\01 First.mp3", u"\\Music\\Mixed\\02 Second.FLAC",
                                           u"\\Music\\Mixed\\03 Third.mp3", u"\\Music\\Mixed\\04 Fourth.opus"}));
    BuildPlayQueue();
    ASSERT_EQ(PlayQueue.size(), 4u);
    EXPECT_EQ(std::next(PlayQueue.begin())->path, u"\\Music\\Mixed\\02 Second.FLAC");

    // The track list's cache: titles from the tags (or the file name), seconds from the readers.
    TrackList tracks;
    ListFolderTracks(u"\\Music\\Mixed", tracks);
    // The rows are checked by position below, so the paths have to be sorted before they are
    // loaded.
    SortPaths(tracks);
    std::vector<TrackListRecord> rows;
    LoadTrackListRows(u"\\Music\\Mixed", tracks, rows);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].title, u"First");
    EXPECT_EQ(rows[0].seconds, 3u);  // 115 x 1152 / 44100 = 3.004
    EXPECT_EQ(rows[1].title, Title16);
    EXPECT_EQ(rows[1].seconds, 3u);
    // This file was written with empty tags, so its name without folder and extension stands in.
    EXPECT_EQ(rows[2].title, u"03 Third");
    EXPECT_EQ(rows[3].title, Title16);
    EXPECT_EQ(rows[3].seconds, 3u);
    // Loading the rows also writes the folder's cache file, which must hold exactly the encoding
    // of the rows returned.
    EXPECT_EQ(Get("Music/Mixed/qmv2.tag"), EncodeTrackListCache(rows));

    // The album's cache and cover from the first track the folder lists; with the FLAC
    // first, its front cover becomes folder.jpg.
    std::filesystem::remove(Host("Music/Mixed/01 First.mp3"));
    std::filesystem::remove(Host("Music/Mixed/03 Third.mp3"));
    std::filesystem::remove(Host("Music/Mixed/04 Fourth.opus"));
    BuildTable({"Music/Mixed"});
    EXPECT_TRUE(LoadAlbumEntry(AlbumTable[1]));
    EXPECT_EQ(Get("Music/Mixed/qmv1.tag"), EncodeAlbumTagCache(u"First Record", u"The Band"));
    EXPECT_EQ(Get("Music/Mixed/folder.jpg"), front_);
}

TEST_F(MoreFormatsTest, NowPlayingTagsExtractTheEmbeddedCoverToFolderJpg) {
    for (const Format& f : Formats) {
        Make(f);
        // Removes the folder.jpg of the format before; it has the same bytes and would hide a
        // failed extraction.
        std::filesystem::remove_all(Host("Music/A"));
        std::filesystem::create_directories(Host("Music/A"));
        std::filesystem::copy_file(work_ + "/" + f.file, Host(std::string("Music/A/") + f.file));
        const std::u16string path = test::Device(std::string("Music/A/") + f.file);
        TagInfo info;
        {
            platform::LockGuard lock(MediaInfo->ObjectLock());
            MediaInfo->OpenTrack(path);
            EXPECT_EQ(GetNowPlayingTags(MediaInfo, path, info), 1) << f.name;
            MediaInfo->CloseTrack();
        }
        EXPECT_EQ(info.title, Title16) << f.name;
        EXPECT_EQ(Get("Music/A/folder.jpg"), front_) << f.name;
    }
}

TEST_F(MoreFormatsTest, SettingOffGivesExactlyTheFourFormats) {
    Make(Formats[0]);
    // Every file holds the same MP3 audio whatever its name, so what the scan accepts here is
    // decided by the name alone, in either case of letters.
    for (const char* name : {"a.mp3", "b.flac", "c.ogg", "d.oga", "e.opus", "f.m4a", "g.AAC", "h.wav", "i.WMA", "j.mp2"})
        Put(std::string("Music/A/") + name, test::Mp3Audio(10));
    // A genuine FLAC file, so that its refusal further down comes from the setting and not from
    // bad content.
    Put("Music/OnlyNew/x.flac", Get("work/t.flac"));

    auto scan = [&] {
        LibraryTrackList.clear();
        ScanLibrary(u"\\Music");
        return std::vector<std::u16string>(LibraryTrackList.begin(), LibraryTrackList.end());
    };
    // Ten files in A and one in OnlyNew, which also makes the two albums.
    EXPECT_EQ(scan().size(), 11u);
    EXPECT_EQ(AlbumCount, 2);

    config::MoreFormats = 0;
    EXPECT_EQ(scan(), (std::vector<std::u16string>{u"\\Music\\A\\a.mp3", u"\\Music\\A\\h.wav", u"\\Music\\A\\i.WMA",
                                                   u"\\Music\\A\\j.mp2"}));
    EXPECT_EQ(AlbumCount, 1) << "a folder of FLAC files only is no album";
    std::u16string first;
    EXPECT_EQ(FindFirstTrack(u"\\Music\\OnlyNew", first), 0);
    // A FLAC file handed to the service anyway is any unknown file: no length, no TagLib.
    Read r = ReadTrack(u"\\Music\\OnlyNew\\x.flac", u"");
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.ms, 0u);
    EXPECT_TRUE(r.tags.title.empty());
    // With the setting off the title simply loses its last four characters, which fits ".mp3" but
    // leaves the dot of ".flac".
    EXPECT_EQ(TitleFromFileName(u"\\Music\\OnlyNew\\x.flac"), u"x.");
}

TEST(MoreFormatsNames, Table) {
    struct Case {
        const char16_t* name;
        bool on, off;         // IsMusicFileName with MoreFormats on and off
        const char16_t* title;  // TitleFromFileName with the setting on
    };
    const Case cases[] = {
        {u"Song.flac", true, false, u"Song"},   {u"Song.FLAC", true, false, u"Song"},
        {u"Song.ogg", true, false, u"Song"},    {u"Song.OgA", true, false, u"Song"},
        {u"Song.opus", true, false, u"Song"},   {u"Song.m4a", true, false, u"Song"},
        {u"Song.AAC", true, false, u"Song"},    {u"Song.mp3", true, true, u"Song"},
        {u"Song.wav", true, true, u"Song"},     {u".flac", true, false, u""},
        {u"flac", false, false, u""},           {u"Song.fla", false, false, u"Song"},
        {u"Song.mp4", false, false, u"Song"},   {u"Song.opus ", false, false, u"Song.o"},
        {u"Song_flac", false, false, u"Song_"}, {u"Song.m4b", false, false, u"Song"},
    };
    for (const Case& c : cases) {
        // Set again for each row, because the row before ended with the setting off.
        config::MoreFormats = 1;
        EXPECT_EQ(IsMusicFileName(c.name), c.on) << platform::ToUtf8(c.name);
        // With the setting on, a known longer extension is removed whole, so "Song.flac" gives
        // "Song". Any other name loses four characters, whatever they are: "Song_flac" gives
        // "Song_", and "Song.opus " with its trailing space gives "Song.o".
        EXPECT_EQ(TitleFromFileName(std::u16string(u"\\M\\") + c.name), c.title) << platform::ToUtf8(c.name);
        config::MoreFormats = 0;
        EXPECT_EQ(IsMusicFileName(c.name), c.off) << platform::ToUtf8(c.name);
    }
    // The setting is global to the process, so it is left on for the tests that run after this
    // one.
    config::MoreFormats = 1;
}

TEST(TaggedFormatRecognition, FirstBytes) {
    // Builds a minimal Ogg page: the signature, 22 zero bytes, a segment count of 1, one segment
    // size and the packet. The packet therefore starts at byte 28, and its length must fit the
    // single size byte.
    auto page = [](std::string_view packet) {
        Bytes b = test::Text("OggS") + Bytes(22, 0) + Bytes{1, uint8_t(packet.size())} + test::Text(packet);
        return b;
    };
    // Needed as a variable because one row cuts it short: the page is 28 + 8 = 36 bytes, and its
    // first 30 end after "Op", so the size byte promises more than is there.
    const Bytes opus = page("OpusHead");
    struct Case {
        const char* what;
        Bytes bytes;
        platform::TaggedFormat format;
    };
    // In the row for FLAC in Ogg the literal is split after \x7F, since the F of FLAC would
    // otherwise be read as another hex digit. The row with 255 announces that many segment sizes
    // and supplies none.
    const Case cases[] = {
        {"flac", test::Text("fLaC") + Bytes(4, 0), platform::TaggedFormat::Flac},
        {"vorbis", page("\x01vorbis"), platform::TaggedFormat::OggVorbis},
        {"opus", page("OpusHead"), platform::TaggedFormat::OggOpus},
        {"ogg flac", page("\x7F" "FLAC"), platform::TaggedFormat::OggFlac},
        {"speex is none", page("Speex   "), platform::TaggedFormat::None},
        {"mp4", Bytes{0, 0, 0, 0x20} + test::Text("ftypM4A "), platform::TaggedFormat::Mp4},
        {"ogg page cut short", Bytes(opus.begin(), opus.begin() + 30), platform::TaggedFormat::None},
        {"segment table past the end", test::Text("OggS") + Bytes(22, 0) + Bytes{255}, platform::TaggedFormat::None},
        {"mp3", test::Text("ID3") + Bytes{3, 0, 0, 0, 0, 0, 0}, platform::TaggedFormat::None},
        {"nothing", {}, platform::TaggedFormat::None},
    };
    // The row "nothing" passes size 0, and data() of an empty vector may be null, so the size has
    // to be checked before a byte is read.
    for (const Case& c : cases)
        EXPECT_EQ(platform::RecogniseTaggedFormat(c.bytes.data(), c.bytes.size()), c.format) << c.what;
}

}  // namespace
