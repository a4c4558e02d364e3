// qmvctl: drives a running QMV from outside through its window's socket. Posts messages
// and commands, lists windows, raises the window and asks the display for a snapshot.
//
// Exit status: 0 done, 1 no window or the request failed, 2 usage error.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "platform/window.h"
#include "platform/window_socket.h"

namespace {

using namespace qmv::platform;

// Playback words are posted under this one message number. Which command is meant travels in
// wParam (301 to 305), and only the volume uses lParam, for its level.
constexpr uint32_t CommandMessage = 273;
// Longer than the 2000 ms default of Ask, because the reply has to wait until the next frame has
// been presented and saved.
constexpr uint32_t SnapshotTimeoutMs = 15000;

constexpr const char* Usage =
    "usage: qmvctl [--class NAME] [--title NAME] COMMAND [ARGUMENTS]\n"
    "commands:\n"
    "  post MSG [WPARAM [LPARAM]]   post a message (numbers decimal or 0x hex)\n"
    "  play | pause | toggle        toggle play and pause (command 301)\n"
    "  next | previous              next or previous track (302, 303)\n"
    "  volume N                     set the volume, not saved (304)\n"
    "  save-volume                  save the volume (305)\n"
    "  close                        close the program\n"
    "  foreground | minimise        bring the window to the front, or minimise it\n"
    "  find [CLASS [TITLE]]         list matching windows: pid, class, title [minimised]\n"
    "  snapshot FILE                save the next presented frame as a PNG file\n"
    "The window is the one of class \"QMV\"; --class picks another class, --title a title\n"
    "(of any class unless --class is given too).\n";

// Returns the exit status instead of exiting, so a caller must write "return UsageError(...)" to
// stop. The usage goes to stderr here, but to stdout when help was asked for.
int UsageError(const std::string& problem) {
    std::fprintf(stderr, "qmvctl: %s\n%s", problem.c_str(), Usage);
    return 2;
}

int Failure(const std::string& problem) {
    std::fprintf(stderr, "qmvctl: %s\n", problem.c_str());
    return 1;
}

// A message parameter: decimal or 0x hex, negative numbers as their two's complement.
bool ParseParameter(std::string_view text, uint64_t* value) {
    int64_t signedValue;
    // The sign picks the parser, so the whole unsigned range stays usable: "-1" becomes
    // 0xFFFFFFFFFFFFFFFF, while "0xFFFFFFFFFFFFFFFF" is read directly and would not fit a signed
    // value. Empty text goes to the unsigned parser.
    if (!text.empty() && text[0] == '-') {
        if (!window_socket::ParseSigned(text, &signedValue)) return false;
        *value = static_cast<uint64_t>(signedValue);
        return true;
    }
    return window_socket::ParseUnsigned(text, value);
}

// className already holds a default, so its text cannot tell whether the user chose it. The two
// flags record that, and WantedClass and Find depend on them.
struct Target {
    std::u16string className = u"QMV";
    std::u16string title;
    bool classGiven = false;
    bool titleGiven = false;
};

// The class to look for: "QMV" unless a class is given, any class when only a title is.
std::u16string WantedClass(const Target& target) {
    return target.titleGiven && !target.classGiven ? std::u16string() : target.className;
}

// Goes through WantedClass as Ask does, so the message names what was really searched for: with
// only --title Foo it reads: no window titled "Foo" found.
std::string Describe(const Target& target) {
    std::string text = "no window";
    std::u16string className = WantedClass(target);
    if (!className.empty()) text += " of class \"" + ToUtf8(className) + "\"";
    if (!target.title.empty()) text += " titled \"" + ToUtf8(target.title) + "\"";
    return text + " found (is QMV running?)";
}

// Sends one request to the target window; 0, or the exit status of the failure.
int Ask(const Target& target, const std::string& request, std::string* reply, uint32_t timeoutMs = 2000) {
    // The window is looked up anew for each request. A result of 0 means only that a reply
    // arrived; whether the window agreed is in the reply text, which the caller must check.
    WindowHandle window = FindWindow(WantedClass(target), target.title);
    if (window == 0) return Failure(Describe(target));
    if (!RequestWindow(window, request, reply, timeoutMs)) return Failure("no reply from the window");
    return 0;
}

int Post(const Target& target, uint32_t message, uint64_t wParam, uint64_t lParam) {
    std::string reply;
    // wParam is written unsigned and lParam signed, so an lParam of 0xFFFFFFFFFFFFFFFF is sent as
    // -1. "volume 50" becomes "POST 273 304 50".
    std::string request = "POST " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                          std::to_string(static_cast<int64_t>(lParam));
    // Ask has already printed the reason, so its status is passed on without a second message.
    if (int status = Ask(target, request, &reply)) return status;
    if (reply != "OK") return Failure("the window refused the message: " + reply);
    return 0;
}

int Find(const Target& target, const std::vector<std::string>& words) {
    // Unlike the other commands, find does not fall back to "QMV": without --class it lists
    // windows of any class. The words after the command override the options.
    std::u16string className = target.classGiven ? target.className : u"";
    std::u16string title = target.title;
    if (words.size() > 1) className = FromUtf8(words[1]);
    if (words.size() > 2) title = FromUtf8(words[2]);
    auto windows = ListWindows(className, title);
    if (windows.empty()) return Failure("no matching window found");
    // Fields are separated by tabs. The fourth appears only for a minimised window, so a script
    // must accept three or four.
    for (const WindowDescription& window : windows)
        std::printf("%d\t%s\t%s%s\n", window.processId, ToUtf8(window.className).c_str(), ToUtf8(window.title).c_str(),
                    window.minimised ? "\tminimised" : "");
    return 0;
}

int Snapshot(const Target& target, const std::string& file) {
    std::string path = file;
    // The path is made absolute here because another process receives it, and its current folder
    // may differ: "a.png" run from /tmp is sent as "/tmp/a.png".
    if (path.empty() || path[0] != '/') {
        std::vector<char> buffer(4096);
        if (getcwd(buffer.data(), buffer.size()) == nullptr) return Failure("cannot tell the current folder");
        path = std::string(buffer.data()) + "/" + file;
    }
    std::string reply;
    if (int status = Ask(target, "SNAPSHOT " + path, &reply, SnapshotTimeoutMs)) return status;
    // Must come before the general check below, which would also catch this reply but give a less
    // helpful message.
    if (reply.rfind("ERR unknown request", 0) == 0)
        return Failure("the window cannot take snapshots (its display does not save frames)");
    // Accepts a bare "OK" or "OK " followed by details, and prints the reply whole.
    if (reply != "OK" && reply.rfind("OK ", 0) != 0) return Failure("snapshot failed: " + reply);
    std::printf("%s\n", reply.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Target target;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (argument == "--class" || argument == "--title") {
            if (i + 1 == argc) return UsageError(std::string(argument) + " needs a name");
            // The name is consumed unexamined, so it may itself begin with a dash.
            std::u16string name = FromUtf8(argv[++i]);
            if (argument == "--class") {
                target.className = name;
                target.classGiven = true;
            } else {
                target.title = name;
                target.titleGiven = true;
            }
            continue;
        }
        // Unknown dashes are refused only before the command, so that "post 273 -1" can pass a
        // negative number. A lone "-" counts as a word.
        if (argument.size() > 1 && argument[0] == '-' && words.empty())
            return UsageError("unknown option " + std::string(argument));
        words.emplace_back(argument);
    }
    if (words.empty()) return UsageError("no command given");

    const std::string& command = words[0];
    // The counts include the command itself: 2 to 4 words for post means MSG and up to two
    // parameters.
    auto expectWords = [&](size_t least, size_t most) { return words.size() >= least && words.size() <= most; };

    if (command == "post") {
        if (!expectWords(2, 4)) return UsageError("post takes MSG [WPARAM [LPARAM]]");
        // Parameters left out stay 0. The limit of four words keeps the index within these three.
        uint64_t numbers[3] = {0, 0, 0};
        for (size_t i = 1; i < words.size(); ++i)
            if (!ParseParameter(words[i], &numbers[i - 1])) return UsageError("not a number: " + words[i]);
        // Checked before the narrowing cast, which would turn 4294967297 into message 1. A
        // negative number has wrapped to a huge one by now and is refused too.
        if (numbers[0] > UINT32_MAX) return UsageError("message number out of range: " + words[1]);
        return Post(target, static_cast<uint32_t>(numbers[0]), numbers[1], numbers[2]);
    }
    struct Word {
        const char* name;
        uint32_t message;
        uint64_t wParam;
    };
    // play, pause and toggle all post 301, so the outcome depends on the player's current state,
    // not on the word used.
    for (const Word& word : {Word{"play", CommandMessage, 301}, Word{"pause", CommandMessage, 301},
                             Word{"toggle", CommandMessage, 301}, Word{"next", CommandMessage, 302},
                             Word{"previous", CommandMessage, 303}, Word{"save-volume", CommandMessage, 305},
                             Word{"close", msg::Close, 0}}) {
        if (command != word.name) continue;
        if (!expectWords(1, 1)) return UsageError(command + " takes no arguments");
        return Post(target, word.message, word.wParam, 0);
    }
    // Kept out of the table above because it takes an argument, sent as lParam.
    if (command == "volume") {
        uint64_t volume;
        if (!expectWords(2, 2)) return UsageError("volume takes one number");
        if (!ParseParameter(words[1], &volume)) return UsageError("not a number: " + words[1]);
        return Post(target, CommandMessage, 304, volume);
    }
    if (command == "find") {
        if (!expectWords(1, 3)) return UsageError("find takes [CLASS [TITLE]]");
        return Find(target, words);
    }
    if (command == "foreground" || command == "minimise") {
        if (!expectWords(1, 1)) return UsageError(command + " takes no arguments");
        std::string reply;
        // These are requests of their own, not posted messages, so the reply is checked here
        // instead of in Post.
        if (int status = Ask(target, command == "foreground" ? "FOREGROUND" : "MINIMISE", &reply)) return status;
        return reply == "OK" ? 0 : Failure("the window refused: " + reply);
    }
    if (command == "snapshot") {
        // An empty name is refused here, since Snapshot would turn it into the current folder's
        // path with a slash at the end.
        if (!expectWords(2, 2) || words[1].empty()) return UsageError("snapshot takes one FILE");
        return Snapshot(target, words[1]);
    }
    return UsageError("unknown command " + command);
}
