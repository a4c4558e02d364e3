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

// One conversion as FormatText parses it, read by Convert and the functions below it. Each percent
// sign starts a fresh one, so flags never carry over.
struct Field {
    bool left = false, plus = false, space = false, zero = false, alternate = false;
    int width = 0;
    int precision = -1;  // -1: none given
    int bits = 32;       // argument size of integer conversions
    char conversion = 0;
};

// A cursor over the caller's arguments, shared by stars and conversions so that both draw from one
// sequence. The list does not own its elements, so this must not outlive the FormatText call.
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

// Leaves i at the first character that is not a digit and returns 0 when there are none, so "%.f"
// means precision 0. Once the value reaches MaxField it stops growing (1023 can still become
// 10239), which rules out overflow, but the remaining digits are still consumed and don't end up
// in the output.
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
    // The argument is used up even when it is of the wrong kind; value then keeps what it had.
    const FormatArg* arg = args.Next();
    const int64_t* number = arg ? std::get_if<int64_t>(arg) : nullptr;
    if (!number) return false;
    int64_t v = *number;
    // Clamped while still 64 bits wide, so the narrowing below cannot change the value and the
    // caller can negate it without overflow.
    if (v > MaxField) v = MaxField;
    if (v < -MaxField) v = -MaxField;
    value = static_cast<int>(v);
    return true;
}

// Fills %c and %s fields; numbers get their padding from snprintf. The width counts code units and
// must not be negative, as it is cast to size_t. Longer text is kept whole.
void Pad(std::u16string& out, const Field& field, std::u16string_view text) {
    size_t width = static_cast<size_t>(field.width);
    size_t fill = width > text.size() ? width - text.size() : 0;
    if (field.left) {
        out += text;
        out.append(fill, u' ');
    } else {
        out.append(fill, field.zero ? u'0' : u' ');
        out += text;
    }
}

// Width and precision stay stars and are passed as ints, so the string holds only flags, length
// and conversion: "%-5d" becomes "%-*.*lld".
std::string NarrowField(const Field& field, const char* length, char conversion) {
    std::string f = "%";
    if (field.left) f += '-';
    if (field.plus) f += '+';
    if (field.space) f += ' ';
    if (field.zero) f += '0';
    if (field.alternate) f += '#';
    f += "*.*";
    f += length;
    f += conversion;
    return f;
}

// The length must match T, since snprintf trusts the format: "ll" goes with the long long types,
// an empty one with double.
template <class T>
void AppendNumber(std::u16string& out, const Field& field, const char* length, char conversion, T value) {
    std::string f = NarrowField(field, length, conversion);
    int precision = field.precision;  // a negative precision through '*' means none
    // The first call only measures. The size leaves out the terminator, hence the extra byte in
    // the buffer, which is not copied to out.
    int size = std::snprintf(nullptr, 0, f.c_str(), field.width, precision, value);
    if (size <= 0) return;
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    std::snprintf(buffer.data(), buffer.size(), f.c_str(), field.width, precision, value);
    for (int i = 0; i < size; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(buffer[static_cast<size_t>(i)]));
}

// Arguments arrive as 64 bits and are cut to the size the format names, sign included: 200 under
// "%hhd" prints -56.
int64_t SignedOfSize(int64_t v, int bits) {
    switch (bits) {
        case 8: return static_cast<int8_t>(v);
        case 16: return static_cast<int16_t>(v);
        case 32: return static_cast<int32_t>(v);
        default: return v;
    }
}

// Without the cut a negative argument would print at full width: -1 under "%X" gives FFFFFFFF, not
// sixteen digits.
uint64_t UnsignedOfSize(int64_t v, int bits) {
    switch (bits) {
        case 8: return static_cast<uint8_t>(v);
        case 16: return static_cast<uint16_t>(v);
        case 32: return static_cast<uint32_t>(v);
        default: return static_cast<uint64_t>(v);
    }
}

// Reads the length modifier at i; the device is a 32-bit platform, so "l" stays 32 bits.
void ReadLength(std::u16string_view format, size_t& i, Field& field) {
    // Past the end this yields zero, which matches no modifier, so looking ahead needs no further
    // checks. It counts from the current i, so the bits are set before i moves.
    auto at = [&](size_t k) { return i + k < format.size() ? format[i + k] : u'\0'; };
    if (at(0) == u'h') {
        field.bits = at(1) == u'h' ? 8 : 16;
        i += at(1) == u'h' ? 2 : 1;
    } else if (at(0) == u'l') {
        field.bits = at(1) == u'l' ? 64 : 32;
        i += at(1) == u'l' ? 2 : 1;
    } else if (at(0) == u'I' && at(1) == u'6' && at(2) == u'4') {
        field.bits = 64;
        i += 3;
    } else if (at(0) == u'I' && at(1) == u'3' && at(2) == u'2') {
        i += 3;
    } else if (at(0) == u'q' || at(0) == u'j' || at(0) == u'L') {
        field.bits = 64;
        ++i;
    } else if (at(0) == u'I' || at(0) == u'w' || at(0) == u'z' || at(0) == u't') {
        // Tested after I64 and I32; otherwise their digits would be left over and taken for the
        // conversion. The size stays at 32 bits.
        ++i;
    }
}

// At most one of the three pointers is set, and each conversion accepts a single kind without
// converting: %d given a double, or %f given an integer, writes nothing.
void Convert(std::u16string& out, Field& field, const FormatArg* arg) {
    const int64_t* number = arg ? std::get_if<int64_t>(arg) : nullptr;
    const double* real = arg ? std::get_if<double>(arg) : nullptr;
    const std::u16string_view* text = arg ? std::get_if<std::u16string_view>(arg) : nullptr;
    switch (field.conversion) {
        case 'd':
        case 'i':
            if (number) AppendNumber(out, field, "ll", 'd', static_cast<long long>(SignedOfSize(*number, field.bits)));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (number)
                AppendNumber(out, field, "ll", field.conversion,
                             static_cast<unsigned long long>(UnsignedOfSize(*number, field.bits)));
            break;
        case 'p':
            if (number) {
                // A fresh field, so flags, width and precision from the format are ignored: 0x1A2B
                // prints as 00001A2B.
                Field pointer;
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
            if (real) AppendNumber(out, field, "", field.conversion, *real);
            break;
        case 'c':
        case 'C':
            // Tested after the cut to 16 bits, so 0x10000 counts as zero too. Then not even the
            // padding is written.
            if (number && static_cast<char16_t>(*number) != 0) {
                char16_t c = static_cast<char16_t>(*number);
                Pad(out, field, std::u16string_view(&c, 1));
            }
            break;
        case 's':
        case 'S':
            if (text) {
                std::u16string_view t = *text;
                size_t nul = t.find(u'\0');  // a C string ends at its terminator
                if (nul != std::u16string_view::npos) t = t.substr(0, nul);
                if (field.precision >= 0 && t.size() > static_cast<size_t>(field.precision))
                    t = t.substr(0, static_cast<size_t>(field.precision));
                Pad(out, field, t);
            }
            break;
        default:  // 'n' and anything unknown: nothing
            break;
    }
}

}  // namespace

// Walks the format once, copying plain text and parsing each conversion in the order flags, width,
// precision, length, letter. Stars take their arguments before the value does: "%*d" with 5 and 42
// gives 42 after three spaces.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args, size_t maxUnits) {
    size_t nul = format.find(u'\0');
    if (nul != std::u16string_view::npos) format = format.substr(0, nul);
    Arguments arguments(args);
    std::u16string out;
    size_t i = 0;
    // Stops early once the limit is passed. One field may overshoot it, so the exact cut comes
    // after the loop.
    while (i < format.size() && out.size() <= maxUnits) {
        char16_t c = format[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        // Remembers the percent sign, so that an unfinished or unknown conversion can be copied
        // out unchanged.
        size_t start = i++;
        if (i < format.size() && format[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        Field field;
        // Takes leading zeros as flags before the width is read: "%08d" is the zero flag and width
        // 8.
        for (; i < format.size(); ++i) {
            char16_t f = format[i];
            if (f == u'-') field.left = true;
            else if (f == u'+') field.plus = true;
            else if (f == u' ') field.space = true;
            else if (f == u'0') field.zero = true;
            else if (f == u'#') field.alternate = true;
            else break;
        }
        if (i < format.size() && format[i] == u'*') {
            ++i;
            // A negative star width means left-aligned: -5 acts like "-5" written in the format.
            // Pad relies on the width being positive or zero from here on.
            if (ReadStar(arguments, field.width) && field.width < 0) {
                field.left = true;
                field.width = -field.width;
            }
        } else {
            field.width = ReadNumber(format, i);
        }
        if (i < format.size() && format[i] == u'.') {
            ++i;
            if (i < format.size() && format[i] == u'*') {
                ++i;
                if (!ReadStar(arguments, field.precision)) field.precision = 0;
                if (field.precision < 0) field.precision = -1;
            } else {
                field.precision = ReadNumber(format, i);
            }
        }
        ReadLength(format, i, field);
        if (i >= format.size()) {  // a format cut short is shown as it stands
            out += format.substr(start);
            break;
        }
        char16_t conversion = format[i++];
        static constexpr std::u16string_view Known = u"diuoxXpfFeEgGaAcCsSn";
        // An unknown letter is shown as written and takes no value argument, so later conversions
        // keep theirs.
        if (Known.find(conversion) == std::u16string_view::npos) {
            out += format.substr(start, i - start);
            continue;
        }
        field.conversion = static_cast<char>(conversion);
        if (field.left) field.zero = false;
        // Next is called for every known letter, even 'n', which writes nothing but still uses up
        // its argument.
        Convert(out, field, arguments.Next());
    }
    if (out.size() > maxUnits) {
        // The result can end one unit below maxUnits when the cut falls inside a surrogate pair.
        out.resize(maxUnits);
        // Never leave half of a surrogate pair at the cut.
        if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.pop_back();
    }
    return out;
}

}  // namespace qmv::platform
