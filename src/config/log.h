// The diagnostic log "qmv.log" in the (writable) program folder: UTF-16LE lines
// "hh:mm:ss \t<free memory> \t<message>\r\n", created anew at every start.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "platform/text.h"

namespace qmv::config {

constexpr size_t MaxLogMessage = 255;  // code units of the message
// The device's line buffer. A line here is never cut: it keeps its whole message and its
// "\r\n", so it may run to 279 units (a cut at 259 would drop the end of long lines).
constexpr size_t MaxLogLine = 259;

// The open log: -1 when the open failed (writes fail silently), 0 when there is none.
// Opened by the static initialiser and closed at exit while other threads may still be
// writing: a line is written, and the handle closed or replaced, under one lock, so a
// line never goes to a closed handle or to whatever file was opened under its number.
inline std::atomic<intptr_t> LogHandle{0};

// A name shorter than 4 code units or with ':' as its second unit is taken as it stands;
// otherwise it replaces everything after the module path's last backslash (the module
// taken to lie in the writable program folder, platform/paths.h).
void OpenLogFile(std::u16string_view fileName);
// Writes "quit", flushes and closes; lines written afterwards, on any thread, are dropped.
void CloseLogFile();
// One write call per line, whatever thread calls it.
void WriteLogLine(std::u16string_view message);

void LogLineArgs(std::u16string_view format, std::initializer_list<platform::FormatArg> args);

// Always written.
template <class... A>
void LogLine(std::u16string_view format, const A&... args) {
    LogLineArgs(format, {platform::ToFormatArg(args)...});
}

// Written only while DebugOn is set: nearly every line of the program.
template <class... A>
void DebugLog(std::u16string_view format, const A&... args) {
    if (DebugOn) LogLineArgs(format, {platform::ToFormatArg(args)...});
}

}  // namespace qmv::config
