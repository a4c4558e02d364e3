// Feeds arbitrary bytes to the hive file parser. Whatever it accepts must survive a
// round trip: formatting the content and parsing it again gives the same keys, names,
// types and bytes, and formatting that gives the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry.h"

namespace {

bool SameContent(const qmv::platform::HiveContent& a, const qmv::platform::HiveContent& b) {
    if (a.keys.size() != b.keys.size()) return false;
    for (size_t k = 0; k < a.keys.size(); ++k) {
        const auto& x = a.keys[k];
        const auto& y = b.keys[k];
        if (x.path != y.path || x.values.size() != y.values.size()) return false;
        for (size_t v = 0; v < x.values.size(); ++v) {
            if (x.values[v].first != y.values[v].first) return false;
            if (x.values[v].second.type != y.values[v].second.type) return false;
            if (x.values[v].second.data != y.values[v].second.data) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    qmv::platform::HiveContent content;
    if (!qmv::platform::ParseHiveText(text, content)) {
        if (!content.keys.empty()) std::abort();  // a refused file leaves nothing behind
        return 0;
    }
    std::string formatted = qmv::platform::FormatHiveText(content);
    qmv::platform::HiveContent again;
    if (!qmv::platform::ParseHiveText(formatted, again)) std::abort();
    if (!SameContent(content, again)) std::abort();
    if (qmv::platform::FormatHiveText(again) != formatted) std::abort();
    return 0;
}
