// FormatText: the wide printf of the phone platform, rebuilt over snprintf for the numbers.
//
// Formats may come from the language file, so nothing in a format can make this crash or
// read past its arguments: a missing argument or one of the wrong kind formats as nothing,
// %n writes nothing, and widths and precisions are capped at MaxField.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"

namespace qmv::platform {

namespace {

constexpr int MaxField = 1024;

struct Spec {
    bool left = false, plus = false, space = false, zero = false, alternate = false;
    int width = 0;
    int precision = -1;  // -1: none given
    int bits = 32;       // argument size of integer conversions
    char conversion = 0;
};

class Arguments {
public:
    explicit Arguments(std::initializer_list<FormatArg> args) : args_(args) {}
    // The next argument, or nullptr when they have run out.
    const FormatArg* Next() { return next_ < args_.size() ? args_.begin() + next_++ : nullptr; }

private:
    std::initializer_list<FormatArg> args_;
    size_t next_ = 0;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int ReadNumber(std::u16string_view format, size_t& i) {
    int value = 0;
    while (i < format.size() && IsDigit(format[i])) {
        if (value < MaxField) value = value * 10 + (format[i] - u'0');
        ++i;
    }
    return value < MaxField ? value : MaxField;
}

// A '*' width or precision: the next argument, which must be a number.
bool ReadStar(Arguments& args, int& value) {
    const FormatArg* arg = args.Next();
    const int64_t* number = arg ? std::get_if<int64_t>(arg) : nullptr;
    if (!number) return false;
    int64_t v = *number;
    if (v > MaxField) v = MaxField;
    if (v < -MaxField) v = -MaxField;
    value = static_cast<int>(v);
    return true;
}

void Pad(std::u16string& out, const Spec& spec, std::u16string_view text) {
    size_t width = static_cast<size_t>(spec.width);
    size_t fill = width > text.size() ? width - text.size() : 0;
    if (spec.left) {
        out += text;
        out.append(fill, u' ');
    } else {
        out.append(fill, spec.zero ? u'0' : u' ');
        out += text;
    }
}

std::string NarrowSpec(const Spec& spec, const char* length, char conversion) {
    std::string f = "%";
    if (spec.left) f += '-';
    if (spec.plus) f += '+';
    if (spec.space) f += ' ';
    if (spec.zero) f += '0';
    if (spec.alternate) f += '#';
    f += "*.*";
    f += length;
    f += conversion;
    return f;
}

template <class T>
void AppendNumber(std::u16string& out, const Spec& spec, const char* length, char conversion, T value) {
    std::string f = NarrowSpec(spec, length, conversion);
    int precision = spec.precision;  // a negative precision through '*' means none
    int size = std::snprintf(nullptr, 0, f.c_str(), spec.width, precision, value);
    if (size <= 0) return;
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    std::snprintf(buffer.data(), buffer.size(), f.c_str(), spec.width, precision, value);
    for (int i = 0; i < size; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(buffer[static_cast<size_t>(i)]));
}

int64_t SignedOfSize(int64_t v, int bits) {
    switch (bits) {
        case 8: return static_cast<int8_t>(v);
        case 16: return static_cast<int16_t>(v);
        case 32: return static_cast<int32_t>(v);
        default: return v;
    }
}

uint64_t UnsignedOfSize(int64_t v, int bits) {
    switch (bits) {
        case 8: return static_cast<uint8_t>(v);
        case 16: return static_cast<uint16_t>(v);
        case 32: return static_cast<uint32_t>(v);
        default: return static_cast<uint64_t>(v);
    }
}

// Reads the length modifier at i; the device is a 32-bit platform, so "l" stays 32 bits.
void ReadLength(std::u16string_view format, size_t& i, Spec& spec) {
    auto at = [&](size_t k) { return i + k < format.size() ? format[i + k] : u'\0'; };
    if (at(0) == u'h') {
        spec.bits = at(1) == u'h' ? 8 : 16;
        i += at(1) == u'h' ? 2 : 1;
    } else if (at(0) == u'l') {
        spec.bits = at(1) == u'l' ? 64 : 32;
        i += at(1) == u'l' ? 2 : 1;
    } else if (at(0) == u'I' && at(1) == u'6' && at(2) == u'4') {
        spec.bits = 64;
        i += 3;
    } else if (at(0) == u'I' && at(1) == u'3' && at(2) == u'2') {
        i += 3;
    } else if (at(0) == u'q' || at(0) == u'j' || at(0) == u'L') {
        spec.bits = 64;
        ++i;
    } else if (at(0) == u'I' || at(0) == u'w' || at(0) == u'z' || at(0) == u't') {
        ++i;
    }
}

void Convert(std::u16string& out, Spec& spec, const FormatArg* arg) {
    const int64_t* number = arg ? std::get_if<int64_t>(arg) : nullptr;
    const double* real = arg ? std::get_if<double>(arg) : nullptr;
    const std::u16string_view* text = arg ? std::get_if<std::u16string_view>(arg) : nullptr;
    switch (spec.conversion) {
        case 'd':
        case 'i':
            if (number) AppendNumber(out, spec, "ll", 'd', static_cast<long long>(SignedOfSize(*number, spec.bits)));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (number)
                AppendNumber(out, spec, "ll", spec.conversion,
                             static_cast<unsigned long long>(UnsignedOfSize(*number, spec.bits)));
            break;
        case 'p':
            if (number) {
                Spec pointer;
                pointer.zero = true;
                pointer.width = 8;
                AppendNumber(out, pointer, "ll", 'X', static_cast<unsigned long long>(UnsignedOfSize(*number, 32)));
            }
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (real) AppendNumber(out, spec, "", spec.conversion, *real);
            break;
        case 'c':
        case 'C':
            if (number && static_cast<char16_t>(*number) != 0) {
                char16_t c = static_cast<char16_t>(*number);
                Pad(out, spec, std::u16string_view(&c, 1));
            }
            break;
        case 's':
        case 'S':
            if (text) {
                std::u16string_view t = *text;
                size_t nul = t.find(u'\0');  // a C string ends at its terminator
                if (nul != std::u16string_view::npos) t = t.substr(0, nul);
                if (spec.precision >= 0 && t.size() > static_cast<size_t>(spec.precision))
                    t = t.substr(0, static_cast<size_t>(spec.precision));
                Pad(out, spec, t);
            }
            break;
        default:  // 'n' and anything unknown: nothing
            break;
    }
}

}  // namespace

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args, size_t maxUnits) {
    size_t nul = format.find(u'\0');
    if (nul != std::u16string_view::npos) format = format.substr(0, nul);
    Arguments arguments(args);
    std::u16string out;
    size_t i = 0;
    while (i < format.size() && out.size() <= maxUnits) {
        char16_t c = format[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        size_t start = i++;
        if (i < format.size() && format[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        Spec spec;
        for (; i < format.size(); ++i) {
            char16_t f = format[i];
            if (f == u'-') spec.left = true;
            else if (f == u'+') spec.plus = true;
            else if (f == u' ') spec.space = true;
            else if (f == u'0') spec.zero = true;
            else if (f == u'#') spec.alternate = true;
            else break;
        }
        if (i < format.size() && format[i] == u'*') {
            ++i;
            if (ReadStar(arguments, spec.width) && spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
        } else {
            spec.width = ReadNumber(format, i);
        }
        if (i < format.size() && format[i] == u'.') {
            ++i;
            if (i < format.size() && format[i] == u'*') {
                ++i;
                if (!ReadStar(arguments, spec.precision)) spec.precision = 0;
                if (spec.precision < 0) spec.precision = -1;
            } else {
                spec.precision = ReadNumber(format, i);
            }
        }
        ReadLength(format, i, spec);
        if (i >= format.size()) {  // a format cut short is shown as it stands
            out += format.substr(start);
            break;
        }
        char16_t conversion = format[i++];
        static constexpr std::u16string_view Known = u"diuoxXpfFeEgGaAcCsSn";
        if (Known.find(conversion) == std::u16string_view::npos) {
            out += format.substr(start, i - start);
            continue;
        }
        spec.conversion = static_cast<char>(conversion);
        if (spec.left) spec.zero = false;
        Convert(out, spec, arguments.Next());
    }
    if (out.size() > maxUnits) {
        out.resize(maxUnits);
        // Never leave half of a surrogate pair at the cut.
        if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.pop_back();
    }
    return out;
}

}  // namespace qmv::platform
