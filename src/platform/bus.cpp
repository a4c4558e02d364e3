// The bus on GDBus: one private connection per BusConnection and one thread running a
// GMainContext that every subscription, watch and export is attached to.
#include "platform/bus.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace qmv::platform {

// ---- values ----

#define QMV_BUS_BASIC(NAME, CTYPE, SIG)          \
    BusValue BusValue::NAME(CTYPE value) {       \
        BusValue v;                              \
        v.type_ = SIG;                           \
        v.bits_ = static_cast<uint64_t>(value);  \
        return v;                                \
    }
// The value is widened to 64 bits, negative numbers with their sign: Int32(-1) sets all 64 bits.
// AsInt cuts the bits back to the width named by the type letter, so both ends must agree on that
// letter.
QMV_BUS_BASIC(Boolean, bool, "b")
QMV_BUS_BASIC(Byte, uint8_t, "y")
QMV_BUS_BASIC(Int16, int16_t, "n")
QMV_BUS_BASIC(UInt16, uint16_t, "q")
QMV_BUS_BASIC(Int32, int32_t, "i")
QMV_BUS_BASIC(UInt32, uint32_t, "u")
QMV_BUS_BASIC(Int64, int64_t, "x")
QMV_BUS_BASIC(UInt64, uint64_t, "t")
QMV_BUS_BASIC(FileDescriptorIndex, int32_t, "h")
#undef QMV_BUS_BASIC

BusValue BusValue::Double(double value) {
    // The number is kept in real_, not in bits_; AsDouble and Text read it from there for type
    // "d".
    BusValue v;
    v.type_ = "d";
    v.real_ = value;
    return v;
}

BusValue BusValue::String(std::string value) {
    BusValue v;
    v.type_ = "s";
    v.text_ = std::move(value);
    return v;
}

// The path's form is not checked here. A malformed one is found when the value is sent: ToVariant
// then returns nullptr and the call is refused.
BusValue BusValue::ObjectPath(std::string value) {
    BusValue v;
    v.type_ = "o";
    v.text_ = std::move(value);
    return v;
}

// As with object paths, a malformed signature is noticed only in ToVariant.
BusValue BusValue::Signature(std::string value) {
    BusValue v;
    v.type_ = "g";
    v.text_ = std::move(value);
    return v;
}

// The content becomes the single child. An empty BusValue can be wrapped too, but ToVariant
// refuses the result because the child has no type.
BusValue BusValue::Variant(BusValue inner) {
    BusValue v;
    v.type_ = "v";
    v.items_.push_back(std::move(inner));
    return v;
}

// The element type is passed in because an empty array has no item to take it from: Array("s", {})
// is still an "as". Items are not compared with it here; ToVariant does that when the value is
// sent.
BusValue BusValue::Array(std::string elementType, std::vector<BusValue> items) {
    BusValue v;
    v.type_ = "a" + elementType;
    v.items_ = std::move(items);
    return v;
}

// The type is put together from the items: an Int32 and a String give "(is)", no items give "()".
// An item without a type adds nothing to the text, but makes ToVariant fail later.
BusValue BusValue::Struct(std::vector<BusValue> items) {
    BusValue v;
    v.type_ = "(";
    for (const BusValue& item : items) v.type_ += item.type_;
    v.type_ += ")";
    v.items_ = std::move(items);
    return v;
}

// The type must be built before the moves below, which empty the two arguments. Children are
// stored key first, and Find and WatchProperties rely on that order.
BusValue BusValue::DictEntry(BusValue key, BusValue value) {
    BusValue v;
    v.type_ = "{" + key.type_ + value.type_ + "}";
    v.items_.push_back(std::move(key));
    v.items_.push_back(std::move(value));
    return v;
}

// Builds the "a{sv}" dictionary that D-Bus uses for properties. A value that is a variant already
// goes in as it is, because a second wrapper would reach the receiver as a variant inside a
// variant. Entries keep their order and duplicate keys are not merged; Find then returns the
// first.
BusValue BusValue::StringVariantMap(std::vector<std::pair<std::string, BusValue>> entries) {
    std::vector<BusValue> items;
    items.reserve(entries.size());
    for (auto& [key, value] : entries)
        items.push_back(DictEntry(String(key), value.type_ == "v" ? std::move(value) : Variant(std::move(value))));
    return Array("{sv}", std::move(items));
}

// Looks at the value's own type without unboxing, unlike the As... readers: a variant that holds
// an array answers false. Dictionaries count as arrays, their type being "a{...}".
bool BusValue::IsArray() const { return !type_.empty() && type_[0] == 'a'; }

// Goes through nested variants down to the content; a variant without content is returned itself.
// The reference points into this value and ends with it, so do not keep one taken from a
// temporary.
const BusValue& BusValue::Unboxed() const {
    const BusValue* v = this;
    while (v->type_ == "v" && !v->items_.empty()) v = &v->items_[0];
    return *v;
}

// Takes a boolean or a variant holding one. Numbers are not converted: an Int32 of 1 gives the
// fallback.
bool BusValue::AsBool(bool fallback) const {
    const BusValue& v = Unboxed();
    if (v.type_ == "b") return v.bits_ != 0;
    return fallback;
}

// Reads a number of whatever integer width, boolean or descriptor index, through variants too. An
// unsigned 64-bit value above the signed range comes out negative: 2^64 - 1 reads as -1, which is
// why AsDouble and Text treat "t" separately.
int64_t BusValue::AsInt(int64_t fallback) const {
    const BusValue& v = Unboxed();
    // Leaves out the empty value and the containers, whose type text can begin with one of the
    // letters below only when it is a single letter.
    if (v.type_.size() != 1) return fallback;
    switch (v.type_[0]) {
    case 'b':
    case 'y':
    case 'q':
    case 'u':
    case 't': return static_cast<int64_t>(v.bits_);
    // The cast restores the sign from the low 16 bits: Int16(-5) is stored ending in FFFB and
    // reads as -5 again.
    case 'n': return static_cast<int16_t>(v.bits_);
    case 'i':
    case 'h': return static_cast<int32_t>(v.bits_);
    case 'x': return static_cast<int64_t>(v.bits_);
    default: return fallback;
    }
}

double BusValue::AsDouble(double fallback) const {
    const BusValue& v = Unboxed();
    if (v.type_ == "d") return v.real_;
    // Integers and booleans convert as well, true giving 1.0; a descriptor index does not. "t" is
    // taken from the unsigned bits because AsInt would turn its upper half negative.
    if (v.type_.size() == 1 && std::string_view("bynqiuxt").find(v.type_[0]) != std::string_view::npos)
        return v.type_ == "t" ? static_cast<double>(v.bits_) : static_cast<double>(v.AsInt());
    return fallback;
}

// Returns a reference in both cases, so what is returned for a value of another type must outlive
// the call: hence the static. Otherwise the text lives as long as this value.
const std::string& BusValue::AsString() const {
    static const std::string none;
    const BusValue& v = Unboxed();
    if (v.type_ == "s" || v.type_ == "o" || v.type_ == "g") return v.text_;
    return none;
}

// For a variant these are the items of its content, not the content as one item. A basic value has
// none, so loops over the result need no type test.
const std::vector<BusValue>& BusValue::Items() const {
    const BusValue& v = Unboxed();
    return v.items_;
}

// Searches a dictionary from front to back and hands out the value already unboxed. The pointer
// leads into this BusValue and is valid while that is unchanged; nullptr means that the key is
// missing or that this is no dictionary.
const BusValue* BusValue::Find(std::string_view key) const {
    const BusValue& v = Unboxed();
    if (v.type_.rfind("a{", 0) != 0) return nullptr;
    for (const BusValue& entry : v.items_)
        if (entry.items_.size() == 2 && entry.items_[0].AsString() == key) return &entry.items_[1].Unboxed();
    return nullptr;
}

// Writes the value for people to read, nested parts included: a map with volume 5 becomes
// [{"volume": <5>}]. Quotes inside strings are not escaped, so the text cannot be parsed back.
std::string BusValue::Text() const {
    if (type_.empty()) return "()";
    switch (type_[0]) {
    case 'b': return bits_ ? "true" : "false";
    case 'd': return std::to_string(real_);
    case 's':
    case 'o':
    case 'g': return "\"" + text_ + "\"";
    // Printed from the unsigned bits; through AsInt a value above the signed range would show as
    // negative.
    case 't': return std::to_string(bits_);
    case 'y':
    case 'n':
    case 'q':
    case 'i':
    case 'u':
    case 'x':
    case 'h': return std::to_string(AsInt());
    case 'v': return items_.empty() ? "<>" : "<" + items_[0].Text() + ">";
    default: break;
    }
    std::string out = type_[0] == 'a' ? "[" : type_[0] == '{' ? "{" : "(";
    for (size_t i = 0; i < items_.size(); ++i) {
        // The two parts of a dictionary entry are joined as key and value, items of other
        // containers as a list.
        if (i) out += type_[0] == '{' ? ": " : ", ";
        out += items_[i].Text();
    }
    out += type_[0] == 'a' ? "]" : type_[0] == '{' ? "}" : ")";
    return out;
}

// ---- replies ----

BusReply::BusReply(BusReply&& other) noexcept
    : ok(other.ok), values(std::move(other.values)), errorName(std::move(other.errorName)),
      errorMessage(std::move(other.errorMessage)), fileDescriptors(std::move(other.fileDescriptors)) {
    // A reply closes the descriptors it still holds when it dies, so the source must end up with
    // none, or the same numbers would be closed twice.
    other.fileDescriptors.clear();
}

// Descriptors held so far are closed before the new ones move in. The test for self-assignment
// matters here: without it the reply would close the descriptors it is meant to keep.
BusReply& BusReply::operator=(BusReply&& other) noexcept {
    if (this != &other) {
        for (int fd : fileDescriptors)
            if (fd >= 0) close(fd);
        ok = other.ok;
        values = std::move(other.values);
        errorName = std::move(other.errorName);
        errorMessage = std::move(other.errorMessage);
        fileDescriptors = std::move(other.fileDescriptors);
        other.fileDescriptors.clear();
    }
    return *this;
}

// Closes what nobody took. TakeFileDescriptor leaves -1 in the place of a descriptor it has handed
// out, and that is skipped.
BusReply::~BusReply() {
    for (int fd : fileDescriptors)
        if (fd >= 0) close(fd);
}

BusReply BusReply::Values(BusValues values) {
    BusReply reply;
    reply.ok = true;
    reply.values = std::move(values);
    return reply;
}

BusReply BusReply::Error(std::string name, std::string message) {
    BusReply reply;
    reply.errorName = std::move(name);
    reply.errorMessage = std::move(message);
    return reply;
}

// Gives an empty value when there is none, so that a caller can chain First().AsBool() and get the
// fallback. The reference into values ends with the reply.
const BusValue& BusReply::First() const {
    static const BusValue none;
    return values.empty() ? none : values[0];
}

// On D-Bus a descriptor travels beside the message, and the "h" value in the message is its index
// in that list. The caller owns the result and must close it: with descriptors {7, 9}, index 1
// returns 9 and leaves {7, -1}. Taking the same index again gives -1.
int BusReply::TakeFileDescriptor(const BusValue& index) {
    int64_t i = index.AsInt(-1);
    // The type must be "h": an ordinary integer of the same value is not accepted as an index.
    if (index.Unboxed().Type() != "h" || i < 0 || static_cast<size_t>(i) >= fileDescriptors.size()) return -1;
    int fd = fileDescriptors[static_cast<size_t>(i)];
    fileDescriptors[static_cast<size_t>(i)] = -1;
    return fd;
}

namespace {

// ---- conversion to and from GVariant ----

BusValue FromVariant(GVariant* value) {
    // The string belongs to value and must not be freed; it is used further down for the container
    // types.
    const char* type = g_variant_get_type_string(value);
    switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN: return BusValue::Boolean(g_variant_get_boolean(value));
    case G_VARIANT_CLASS_BYTE: return BusValue::Byte(g_variant_get_byte(value));
    case G_VARIANT_CLASS_INT16: return BusValue::Int16(g_variant_get_int16(value));
    case G_VARIANT_CLASS_UINT16: return BusValue::UInt16(g_variant_get_uint16(value));
    case G_VARIANT_CLASS_INT32: return BusValue::Int32(g_variant_get_int32(value));
    case G_VARIANT_CLASS_UINT32: return BusValue::UInt32(g_variant_get_uint32(value));
    case G_VARIANT_CLASS_INT64: return BusValue::Int64(g_variant_get_int64(value));
    case G_VARIANT_CLASS_UINT64: return BusValue::UInt64(g_variant_get_uint64(value));
    case G_VARIANT_CLASS_HANDLE: return BusValue::FileDescriptorIndex(g_variant_get_handle(value));
    case G_VARIANT_CLASS_DOUBLE: return BusValue::Double(g_variant_get_double(value));
    case G_VARIANT_CLASS_STRING: return BusValue::String(g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_OBJECT_PATH: return BusValue::ObjectPath(g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_SIGNATURE: return BusValue::Signature(g_variant_get_string(value, nullptr));
    case G_VARIANT_CLASS_VARIANT: {
        // GLib hands out the content with a reference of its own, which is dropped after the copy.
        // The children fetched below are treated the same way.
        GVariant* inner = g_variant_get_variant(value);
        BusValue v = BusValue::Variant(FromVariant(inner));
        g_variant_unref(inner);
        return v;
    }
    default: break;
    }
    // From here on value is a container. Its children are converted first, recursively, and then
    // put together according to the type's first letter.
    std::vector<BusValue> items;
    size_t count = g_variant_n_children(value);
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        GVariant* child = g_variant_get_child_value(value, i);
        items.push_back(FromVariant(child));
        g_variant_unref(child);
    }
    switch (type[0]) {
    case 'a':
    // The element type comes from the type string and not from the children, so an empty "a{sv}"
    // keeps its "{sv}". A GVariant maybe, which D-Bus does not have, turns into an array of no or
    // one item.
    case 'm': return BusValue::Array(std::string(type + 1), std::move(items));
    case '{':
        if (items.size() == 2) return BusValue::DictEntry(std::move(items[0]), std::move(items[1]));
        return {};
    default: return BusValue::Struct(std::move(items));
    }
}

// A floating reference, or nullptr for a value the bus cannot carry.
GVariant* ToVariant(const BusValue& value) {
    // Builds the GVariant from the inside out. A container takes over the floating references of
    // its children, so after success the result alone needs care; after a failure the children
    // made so far have to be released here.
    const std::string& type = value.Type();
    if (type.empty()) return nullptr;
    switch (type[0]) {
    case 'b': return g_variant_new_boolean(value.AsBool());
    case 'y': return g_variant_new_byte(static_cast<guchar>(value.AsInt()));
    case 'n': return g_variant_new_int16(static_cast<gint16>(value.AsInt()));
    case 'q': return g_variant_new_uint16(static_cast<guint16>(value.AsInt()));
    case 'i': return g_variant_new_int32(static_cast<gint32>(value.AsInt()));
    case 'u': return g_variant_new_uint32(static_cast<guint32>(value.AsInt()));
    case 'x': return g_variant_new_int64(value.AsInt());
    // AsInt may make a large value negative, but the cast back restores the same 64 bits: 2^64 - 1
    // goes through -1 and returns unchanged.
    case 't': return g_variant_new_uint64(static_cast<guint64>(value.AsInt()));
    case 'h': return g_variant_new_handle(static_cast<gint32>(value.AsInt()));
    case 'd': return g_variant_new_double(value.AsDouble());
    case 's': return g_variant_new_string(value.AsString().c_str());
    case 'o':
        // GLib demands a well-formed path from its caller, so a bad one is caught before the
        // constructor and reported as nullptr.
        if (!g_variant_is_object_path(value.AsString().c_str())) return nullptr;
        return g_variant_new_object_path(value.AsString().c_str());
    case 'g':
        if (!g_variant_is_signature(value.AsString().c_str())) return nullptr;
        return g_variant_new_signature(value.AsString().c_str());
    case 'v': {
        // A D-Bus variant has exactly one content, so one without any cannot be sent.
        if (value.Children().empty()) return nullptr;
        GVariant* child = ToVariant(value.Children()[0]);
        return child ? g_variant_new_variant(child) : nullptr;
    }
    default: break;
    }
    std::vector<GVariant*> children;
    bool failed = false;
    for (const BusValue& item : value.Children()) {
        GVariant* child = ToVariant(item);
        if (!child) {
            failed = true;
            break;
        }
        children.push_back(child);
    }
    GVariant* result = nullptr;
    if (!failed) {
        if (type[0] == 'a') {
            std::string element = type.substr(1);
            // g_variant_type_new expects a valid type string; the text came from the caller of
            // BusValue::Array and is tested first.
            if (!g_variant_type_string_is_valid(element.c_str())) {
                failed = true;
            } else {
                // Naming the element type explicitly is what makes an empty array possible, and it
                // is also what the children are compared with below.
                GVariantType* elementType = g_variant_type_new(element.c_str());
                bool match = true;
                for (GVariant* child : children)
                    match = match && g_variant_is_of_type(child, elementType);
                if (match) result = g_variant_new_array(elementType, children.data(), children.size());
                g_variant_type_free(elementType);
                failed = !match;
            }
        } else if (type[0] == '{') {
            // D-Bus allows only basic types as dictionary keys, so an entry whose key is a
            // container is refused.
            if (children.size() == 2 && g_variant_type_is_basic(g_variant_get_type(children[0])))
                result = g_variant_new_dict_entry(children[0], children[1]);
            else
                failed = true;
        } else {
            result = g_variant_new_tuple(children.data(), children.size());
        }
    }
    // The children are still floating because no container took them. Sinking turns the floating
    // reference into an ordinary one, which the unref then drops, freeing the child.
    if (failed)
        for (GVariant* child : children) g_variant_unref(g_variant_ref_sink(child));
    return result;
}

// A tuple of the arguments (floating), or nullptr when one of them cannot be sent.
bool ToTuple(const BusValues& values, GVariant** tuple) {
    // On failure *tuple is left untouched. Callers set it to nullptr beforehand, and CallAsync
    // uses that to tell whether there is a tuple to release. No arguments give the empty tuple,
    // which is a valid message body.
    std::vector<GVariant*> children;
    for (const BusValue& value : values) {
        GVariant* child = ToVariant(value);
        if (!child) {
            for (GVariant* c : children) g_variant_unref(g_variant_ref_sink(c));
            return false;
        }
        children.push_back(child);
    }
    *tuple = g_variant_new_tuple(children.data(), children.size());
    return true;
}

// Copies the children out and leaves the tuple's reference with the caller. nullptr gives an empty
// list.
BusValues FromTuple(GVariant* tuple) {
    BusValues values;
    if (!tuple) return values;
    size_t count = g_variant_n_children(tuple);
    for (size_t i = 0; i < count; ++i) {
        GVariant* child = g_variant_get_child_value(tuple, i);
        values.push_back(FromVariant(child));
        g_variant_unref(child);
    }
    return values;
}

// Takes over the error and frees it. Without one, or when the error has no D-Bus name, the general
// Failed name is used, so a failed reply has a name in each case.
BusReply ErrorReply(GError* error) {
    BusReply reply;
    if (!error) {
        reply.errorName = "org.freedesktop.DBus.Error.Failed";
        return reply;
    }
    // The name has to be read before the strip below: GLib may have to find it in the prefix of
    // the message, which the strip removes.
    gchar* remote = g_dbus_error_get_remote_error(error);
    reply.errorName = remote ? remote : "org.freedesktop.DBus.Error.Failed";
    g_free(remote);
    g_dbus_error_strip_remote_error(error);
    reply.errorMessage = error->message ? error->message : "";
    g_error_free(error);
    return reply;
}

// Takes over its three arguments, so a caller has nothing left to release on either path. A null
// result marks the failure.
BusReply ReplyFrom(GVariant* result, GUnixFDList* fds, GError* error) {
    if (!result) {
        if (fds) g_object_unref(fds);
        return ErrorReply(error);
    }
    BusReply reply = BusReply::Values(FromTuple(result));
    g_variant_unref(result);
    if (fds) {
        gint count = 0;
        // Stealing moves the descriptors out of the list, which would otherwise close them when it
        // is freed. From here the reply owns them; the returned array itself is separate memory
        // and freed with g_free.
        gint* stolen = g_unix_fd_list_steal_fds(fds, &count);
        for (gint i = 0; i < count; ++i) reply.fileDescriptors.push_back(stolen[i]);
        g_free(stolen);
        g_object_unref(fds);
    }
    return reply;
}

// A string_view need not end in a zero, while GLib wants C strings. The copy has to stay in a
// named variable for as long as the pointer is used.
std::string Own(std::string_view text) { return std::string(text); }

// In a signal match nullptr means that the field is not compared, and as a signal's destination it
// means everybody. The pointer belongs to text, which must outlive the GLib call.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// ---- the connection ----

class GdbusConnection;

// What a subscription keeps alive; deleted by GLib's destroy notification or by Cancel.
struct SignalHolder {
    // A plain pointer that keeps nothing alive. It stays usable because the destructor of
    // GdbusConnection releases the registrations and stops the bus thread before the object goes.
    GdbusConnection* owner;
    BusSubscription id;
    std::function<void(const BusSignal&)> callback;
};

// Serves both watching and owning a name. The callback gets true when the name appears or is
// acquired, and false when it vanishes or is lost.
struct NameHolder {
    GdbusConnection* owner;
    BusSubscription id;
    std::function<void(bool)> callback;
};

// Shared by the InterfaceHolders of one exported object, so the handler lives until the last of
// them is deleted.
struct ObjectHolder {
    GdbusConnection* owner;
    BusSubscription id;
    BusObjectHandler handler;
};

// One registered interface of an exported object.
struct InterfaceHolder {
    std::shared_ptr<ObjectHolder> object;
    GDBusInterfaceInfo* info;  // a reference of its own
};

// What Release has to undo for one BusSubscription. Objects have one GLib id per interface, the
// other kinds a single one, and node is set for objects alone. The GLib id is not what callers
// see: they hold the key in entries_.
struct Entry {
    enum class Kind { Signal, WatchName, OwnName, Object } kind;
    std::vector<guint> glibIds;
    GDBusNodeInfo* node = nullptr;
};

// Runs a main context of its own on one thread, and subscriptions, watches and exports are made
// there so that GLib delivers to it. A callback therefore does not overlap another, but a slow one
// holds up those behind it. An id's presence in entries_ decides whether its callback may still
// run: it is removed there before GLib is told, and callbacks already queued check with Live.
class GdbusConnection final : public BusConnection {
public:
    // Takes over the caller's references to both objects. The thread starts in the body and not in
    // the initialiser list, so that the members declared after thread_ are ready before it can use
    // them.
    GdbusConnection(GMainContext* context, GDBusConnection* connection) : context_(context), connection_(connection) {
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            // GDBus delivers to the default context of the thread that made the request. This
            // makes it context_ for whatever RunOnBusThread runs here.
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }

    // Must not run on the bus thread, that is, not from a callback: a thread cannot join itself.
    ~GdbusConnection() override {
        RunOnBusThread([this] {
            std::map<BusSubscription, Entry> entries;
            {
                std::lock_guard lock(mutex_);
                // Empties the map in one step under the lock, after which Live refuses callbacks
                // that are still queued. The releases follow without the lock.
                entries.swap(entries_);
            }
            for (auto& [id, entry] : entries) Release(entry);
        });
        // Signals and messages still waiting to be written go out before the connection closes.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        // The RunOnBusThread above returned only after the loop had run its job, so the quit
        // cannot come before the loop has started and be lost.
        g_main_loop_quit(loop_);
        thread_.join();
        // Destroy notifications still queued on the context run now, on this thread.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_object_unref(connection_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    std::string UniqueName() const override {
        const gchar* name = g_dbus_connection_get_unique_name(connection_);
        return name ? name : "";
    }

    BusReply Call(std::string_view service, std::string_view path, std::string_view interface,
                  std::string_view method, BusValues arguments, int timeoutMs) override {
        // Blocks the calling thread until the answer, an error or the timeout. The wait does not
        // depend on the loop of the bus thread, so a callback there may call this too, as
        // WatchProperties does through GetProperty.
        GVariant* tuple = nullptr;
        if (!ToTuple(arguments, &tuple))
            return BusReply::Error("org.freedesktop.DBus.Error.InvalidArgs", "an argument cannot be sent");
        std::string s = Own(service), p = Own(path), i = Own(interface), m = Own(method);
        // GLib expects well-formed names and treats others as a programming error. The test turns
        // them into an ordinary error reply.
        if (!g_dbus_is_name(s.c_str()) || !g_variant_is_object_path(p.c_str()) || !g_dbus_is_interface_name(i.c_str()) ||
            !g_dbus_is_member_name(m.c_str())) {
            // No call has taken over the floating tuple yet, so it is released here.
            g_variant_unref(g_variant_ref_sink(tuple));
            return BusReply::Error("org.freedesktop.DBus.Error.InvalidArgs", "bad address of the call");
        }
        GError* error = nullptr;
        GUnixFDList* outFds = nullptr;
        // The call consumes the floating tuple. No reply type is demanded, so an answer of a
        // different shape than expected still arrives as ok and callers have to test the values.
        GVariant* result = g_dbus_connection_call_with_unix_fd_list_sync(
            connection_, s.c_str(), p.c_str(), i.c_str(), m.c_str(), tuple, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs,
            nullptr, &outFds, nullptr, &error);
        return ReplyFrom(result, outFds, error);
    }

    void CallAsync(std::string_view service, std::string_view path, std::string_view interface, std::string_view method,
                   BusValues arguments, std::function<void(BusReply)> done, int timeoutMs) override {
        GVariant* tuple = nullptr;
        std::string s = Own(service), p = Own(path), i = Own(interface), m = Own(method);
        if (!ToTuple(arguments, &tuple) || !g_dbus_is_name(s.c_str()) || !g_variant_is_object_path(p.c_str()) ||
            !g_dbus_is_interface_name(i.c_str()) || !g_dbus_is_member_name(m.c_str())) {
            // Two failures meet here: arguments that cannot be sent leave no tuple, a bad name
            // leaves one that has to be released.
            if (tuple) g_variant_unref(g_variant_ref_sink(tuple));
            auto shared = std::make_shared<std::function<void(BusReply)>>(std::move(done));
            // The error takes the same way as a real answer, so done runs on the bus thread in
            // this case too.
            Post([shared] {
                if (*shared) (*shared)(BusReply::Error("org.freedesktop.DBus.Error.InvalidArgs", "bad call"));
            });
            return;
        }
        // On the heap because the answer comes long after this function has returned; the
        // completion handler deletes it after its one run.
        auto* holder = new std::function<void(BusReply)>(std::move(done));
        // The call is started on the bus thread so that its completion is delivered there.
        // Capturing locals by reference works because RunOnBusThread returns after the job is
        // done.
        RunOnBusThread([&] {
            g_dbus_connection_call_with_unix_fd_list(
                connection_, s.c_str(), p.c_str(), i.c_str(), m.c_str(), tuple, nullptr, G_DBUS_CALL_FLAGS_NONE,
                timeoutMs, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* callback = static_cast<std::function<void(BusReply)>*>(data);
                    GError* error = nullptr;
                    GUnixFDList* fds = nullptr;
                    GVariant* value = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds,
                                                                                       result, &error);
                    BusReply reply = ReplyFrom(value, fds, error);
                    if (*callback) (*callback)(std::move(reply));
                    delete callback;
                },
                holder);
        });
    }

    // Get answers with a variant, which is unwrapped here. An empty value can mean a failed call
    // as well as a missing property; the wait is limited to 5 seconds.
    BusValue GetProperty(std::string_view service, std::string_view path, std::string_view interface,
                         std::string_view property) override {
        BusReply reply = Call(service, path, "org.freedesktop.DBus.Properties", "Get",
                              {BusValue::String(Own(interface)), BusValue::String(Own(property))}, 5000);
        if (!reply.ok || reply.values.empty()) return {};
        return reply.values[0].Unboxed();
    }

    // The result is the "a{sv}" dictionary of the interface, to be read with Find; it is empty
    // when the call fails.
    BusValue GetAllProperties(std::string_view service, std::string_view path, std::string_view interface) override {
        BusReply reply =
            Call(service, path, "org.freedesktop.DBus.Properties", "GetAll", {BusValue::String(Own(interface))}, 5000);
        if (!reply.ok || reply.values.empty()) return {};
        return reply.values[0];
    }

    // Set takes its value as a variant, so a bare value is wrapped and one already wrapped is left
    // alone. True means that the service answered without an error.
    bool SetProperty(std::string_view service, std::string_view path, std::string_view interface,
                     std::string_view property, BusValue value) override {
        BusReply reply = Call(service, path, "org.freedesktop.DBus.Properties", "Set",
                              {BusValue::String(Own(interface)), BusValue::String(Own(property)),
                               value.Type() == "v" ? std::move(value) : BusValue::Variant(std::move(value))},
                              5000);
        return reply.ok;
    }

    // False also stands for a question that failed or got no answer within 5 seconds.
    bool NameHasOwner(std::string_view name) override {
        BusReply reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              {BusValue::String(Own(name))}, 5000);
        return reply.ok && reply.First().AsBool();
    }

    // Empty fields of the match are not compared. The callback runs on the bus thread until
    // Cancel.
    BusSubscription Subscribe(BusSignalMatch match, std::function<void(const BusSignal&)> callback) override {
        BusSubscription id = NextId();
        auto* holder = new SignalHolder{this, id, std::move(callback)};
        RunOnBusThread([&] {
            // Subscription and Add happen in one job on the bus thread, so no signal can be
            // delivered between them. Otherwise Live would not know the id yet and the first
            // signals would be dropped.
            guint glibId = g_dbus_connection_signal_subscribe(
                connection_, OrNull(match.sender), OrNull(match.interface), OrNull(match.member), OrNull(match.path),
                OrNull(match.arg0), G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface, const gchar* member,
                   GVariant* parameters, gpointer data) {
                    auto* h = static_cast<SignalHolder*>(data);
                    // A signal may already be queued when Cancel removes the id; it ends here.
                    if (!h->owner->Live(h->id)) return;
                    BusSignal signal{sender ? sender : "", path ? path : "", interface ? interface : "",
                                     member ? member : "", FromTuple(parameters)};
                    if (h->callback) h->callback(signal);
                },
                holder, [](gpointer data) { delete static_cast<SignalHolder*>(data); });
            Add(id, Entry{Entry::Kind::Signal, {glibId}, nullptr});
        });
        // The match rule goes to the bus without a reply; one call answered after it means
        // the bus has it, so every signal sent from now on arrives.
        Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", {}, 5000);
        return id;
    }

    BusSubscription WatchProperties(std::string service, std::string path, std::string interface,
                                    std::function<void(const std::string&, const BusValue&)> callback) override {
        // The first argument of PropertiesChanged is the interface whose properties changed, so
        // matching on arg0 keeps the object's other interfaces away.
        BusSignalMatch match{service, path, "org.freedesktop.DBus.Properties", "PropertiesChanged", interface};
        return Subscribe(std::move(match), [this, service, path, interface, callback](const BusSignal& signal) {
            if (signal.arguments.size() < 2 || !callback) return;
            // The second argument is the dictionary of new values, passed on one by one and
            // unboxed.
            for (const BusValue& entry : signal.arguments[1].Items())
                if (entry.Items().size() == 2) callback(entry.Items()[0].AsString(), entry.Items()[1].Unboxed());
            // The third argument names properties that changed without their value being sent.
            // They are fetched with a blocking call on the bus thread, up to 5 seconds apiece; if
            // that fails the callback receives an empty value.
            if (signal.arguments.size() >= 3)
                for (const BusValue& name : signal.arguments[2].Items())
                    callback(name.AsString(), GetProperty(service, path, interface, name.AsString()));
        });
    }

    BusSubscription WatchName(std::string name, std::function<void(bool)> callback) override {
        BusSubscription id = NextId();
        // 0 tells the caller that nothing was set up; Cancel accepts it and does nothing.
        if (!g_dbus_is_name(name.c_str())) return 0;
        auto* holder = new NameHolder{this, id, std::move(callback)};
        // GLib reports the present state once after the watch begins, so the callback also hears
        // about a name that was there before, or that is absent.
        RunOnBusThread([&] {
            guint glibId = g_bus_watch_name_on_connection(
                connection_, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                    auto* h = static_cast<NameHolder*>(data);
                    if (h->owner->Live(h->id) && h->callback) h->callback(true);
                },
                [](GDBusConnection*, const gchar*, gpointer data) {
                    auto* h = static_cast<NameHolder*>(data);
                    if (h->owner->Live(h->id) && h->callback) h->callback(false);
                },
                holder, [](gpointer data) { delete static_cast<NameHolder*>(data); });
            Add(id, Entry{Entry::Kind::WatchName, {glibId}, nullptr});
        });
        return id;
    }

    BusSubscription OwnName(std::string name, std::function<void(bool)> callback) override {
        // Unique names such as ":1.5" are handed out by the bus and cannot be requested.
        if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) return 0;
        BusSubscription id = NextId();
        auto* holder = new NameHolder{this, id, std::move(callback)};
        RunOnBusThread([&] {
            // Without flags the request does not push out a present owner and waits in the bus's
            // queue instead. The callback may thus get false first and true later, once the name
            // becomes free.
            guint glibId = g_bus_own_name_on_connection(
                connection_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer data) {
                    auto* h = static_cast<NameHolder*>(data);
                    if (h->owner->Live(h->id) && h->callback) h->callback(true);
                },
                [](GDBusConnection*, const gchar*, gpointer data) {
                    auto* h = static_cast<NameHolder*>(data);
                    if (h->owner->Live(h->id) && h->callback) h->callback(false);
                },
                holder, [](gpointer data) { delete static_cast<NameHolder*>(data); });
            Add(id, Entry{Entry::Kind::OwnName, {glibId}, nullptr});
        });
        return id;
    }

    BusSubscription ExportObject(std::string path, std::string_view introspectionXml, BusObjectHandler handler,
                                 std::string* error) override {
        if (!g_variant_is_object_path(path.c_str())) {
            if (error) *error = "not an object path: " + path;
            return 0;
        }
        GError* parseError = nullptr;
        std::string xml(introspectionXml);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &parseError);
        if (!node) {
            if (error) *error = parseError ? parseError->message : "unreadable description";
            if (parseError) g_error_free(parseError);
            return 0;
        }
        // An object without interfaces could answer nothing, and the loop below needs a list to
        // walk.
        if (!node->interfaces || !node->interfaces[0]) {
            if (error) *error = "the description has no interface";
            g_dbus_node_info_unref(node);
            return 0;
        }
        BusSubscription id = NextId();
        auto holder = std::make_shared<ObjectHolder>(ObjectHolder{this, id, std::move(handler)});
        bool registered = true;
        RunOnBusThread([&] {
            // The entry takes over node. Whichever way the loop ends, the reference is dropped by
            // Release: at once after a failure, otherwise on Cancel or in the destructor.
            Entry entry{Entry::Kind::Object, {}, node};
            for (GDBusInterfaceInfo** info = node->interfaces; *info; ++info) {
                GError* registerError = nullptr;
                // Each registration gets an InterfaceHolder that GLib frees through the function
                // given below. Its own reference to the interface description keeps that valid
                // until then, even if node is released first.
                auto* user = new InterfaceHolder{holder, g_dbus_interface_info_ref(*info)};
                guint glibId = g_dbus_connection_register_object(
                    connection_, path.c_str(), *info, &ObjectVtable, user,
                    [](gpointer data) {
                        auto* h = static_cast<InterfaceHolder*>(data);
                        g_dbus_interface_info_unref(h->info);
                        delete h;
                    },
                    &registerError);
                if (!glibId) {
                    if (error) *error = registerError ? registerError->message : "cannot export";
                    if (registerError) g_error_free(registerError);
                    // The export is all or nothing: if the second of three interfaces is refused,
                    // the third is not tried and Release takes the first back.
                    registered = false;
                    break;
                }
                entry.glibIds.push_back(glibId);
            }
            if (registered) {
                // Still within the same job, so a method call cannot arrive on the bus thread
                // before Live knows the id.
                Add(id, std::move(entry));
            } else {
                Release(entry);
            }
        });
        return registered ? id : 0;
    }

    bool EmitSignal(std::string_view path, std::string_view interface, std::string_view member, BusValues arguments,
                    std::string_view destination) override {
        GVariant* tuple = nullptr;
        // Arguments that cannot be sent end the attempt before anything is allocated that would
        // need freeing.
        if (!ToTuple(arguments, &tuple)) return false;
        std::string p = Own(path), i = Own(interface), m = Own(member), d = Own(destination);
        if (!g_variant_is_object_path(p.c_str()) || !g_dbus_is_interface_name(i.c_str()) ||
            !g_dbus_is_member_name(m.c_str()) || (!d.empty() && !g_dbus_is_name(d.c_str()))) {
            g_variant_unref(g_variant_ref_sink(tuple));
            return false;
        }
        GError* error = nullptr;
        // True means that the message was accepted for sending, not that somebody received it. The
        // call takes over the floating tuple; an empty destination becomes nullptr and sends the
        // signal to whoever listens.
        gboolean sent =
            g_dbus_connection_emit_signal(connection_, OrNull(d), p.c_str(), i.c_str(), m.c_str(), tuple, &error);
        if (error) g_error_free(error);
        return sent;
    }

    bool EmitPropertiesChanged(std::string_view path, std::string_view interface,
                               std::vector<std::pair<std::string, BusValue>> changed,
                               std::vector<std::string> invalidated) override {
        // The signal needs its three arguments in the types "s", "a{sv}" and "as" even when a list
        // is empty, which the explicit element types provide. Invalidated names carry no value;
        // receivers have to ask for it.
        std::vector<BusValue> names;
        for (std::string& name : invalidated) names.push_back(BusValue::String(std::move(name)));
        return EmitSignal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                          {BusValue::String(Own(interface)), BusValue::StringVariantMap(std::move(changed)),
                           BusValue::Array("s", std::move(names))},
                          {});
    }

    void Cancel(BusSubscription id) override {
        if (!id) return;
        // Callbacks run on the bus thread, so once Cancel returns to another thread the callback
        // is neither running nor going to run. Called from within the callback itself, it lets
        // that run finish and prevents further ones.
        RunOnBusThread([&] {
            Entry entry;
            {
                std::lock_guard lock(mutex_);
                auto it = entries_.find(id);
                // An id that is unknown or cancelled before is ignored; the return leaves the job,
                // not just the block.
                if (it == entries_.end()) return;
                entry = std::move(it->second);
                entries_.erase(it);
            }
            // Outside the lock, so that GLib is not called while mutex_ is held: it is not
            // recursive, and Live takes it as well.
            Release(entry);
        });
    }

    void RunOnBusThread(std::function<void()> fn) override {
        // On the bus thread itself, queueing and waiting would block the very loop that has to run
        // the job.
        if (std::this_thread::get_id() == thread_.get_id()) {
            fn();
            return;
        }
        // The job lives on the caller's stack, which holds because this function does not return
        // before finished is set. A caller must not hold a lock that fn, or a callback running
        // ahead of it, needs: both would wait for good.
        struct Job {
            std::function<void()> fn;
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
        } job{std::move(fn), {}, {}, false};
        g_main_context_invoke(
            context_,
            [](gpointer data) -> gboolean {
                auto* j = static_cast<Job*>(data);
                j->fn();
                // Setting finished and notifying happen under the job's mutex, so the waiting
                // thread cannot see the flag and destroy the job while it is still being used
                // here.
                std::lock_guard lock(j->mutex);
                j->finished = true;
                j->done.notify_all();
                return G_SOURCE_REMOVE;
            },
            &job);
        std::unique_lock lock(job.mutex);
        job.done.wait(lock, [&] { return job.finished; });
    }

    // Takes mutex_, so it must not be called with that lock held.
    bool Live(BusSubscription id) {
        std::lock_guard lock(mutex_);
        return entries_.count(id) != 0;
    }

private:
    static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        // An invocation has to be answered exactly once and is used up by the answer, so each
        // branch below replies and returns.
        auto& holder = static_cast<InterfaceHolder*>(data)->object;
        if (!holder->owner->Live(holder->id) || !holder->handler.onCall) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "no such method");
            return;
        }
        // The handler runs on the bus thread, and until it returns no other callback is delivered.
        BusReply reply = holder->handler.onCall(interface, method, FromTuple(parameters));
        if (!reply.ok) {
            // GLib insists on a well-formed error name, and interface names follow the same
            // pattern. An empty or malformed one from the handler is replaced by the general one.
            std::string name = reply.errorName.empty() || !g_dbus_is_interface_name(reply.errorName.c_str())
                                   ? "org.freedesktop.DBus.Error.Failed"
                                   : reply.errorName;
            g_dbus_method_invocation_return_dbus_error(invocation, name.c_str(), reply.errorMessage.c_str());
            return;
        }
        GVariant* tuple = nullptr;
        if (!ToTuple(reply.values, &tuple)) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "the reply cannot be sent");
            return;
        }
        const GDBusMethodInfo* info = g_dbus_method_invocation_get_method_info(invocation);
        // Joins the declared output types: "s" and "a{sv}" give "(sa{sv})", a method without
        // outputs gives "()".
        std::string expected = "(";
        if (info && info->out_args)
            for (GDBusArgInfo** arg = info->out_args; *arg; ++arg) expected += (*arg)->signature;
        expected += ")";
        // Compared before the answer is handed to GLib, so that a handler returning the wrong
        // types yields a D-Bus error for the caller.
        if (expected != g_variant_get_type_string(tuple)) {
            g_variant_unref(g_variant_ref_sink(tuple));
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "the reply does not have the declared type");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, tuple);
    }

    static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                   const gchar* property, GError** error, gpointer data) {
        auto* user = static_cast<InterfaceHolder*>(data);
        auto& holder = user->object;
        BusValue value;
        // After Cancel, or without a handler, value stays empty and the request ends in the error
        // below.
        if (holder->owner->Live(holder->id) && holder->handler.onGet) value = holder->handler.onGet(interface, property);
        // The handler may hand the value wrapped in a variant or not; the bus wants the
        // declared type.
        GDBusPropertyInfo* info = g_dbus_interface_info_lookup_property(user->info, property);
        // For a property declared "i", a handler's variant around 5 is sent as the bare 5; one
        // declared "v" keeps its wrapper, or gets one below if the handler returned a bare value.
        const BusValue& sent = info && std::string_view(info->signature) != "v" ? value.Unboxed() : value;
        GVariant* result = nullptr;
        if (!sent.Empty()) {
            if (info && std::string_view(info->signature) == "v" && sent.Type() != "v")
                result = ToVariant(BusValue::Variant(sent));
            else
                result = ToVariant(sent);
        }
        // A value of another type than the declared one is dropped and answered as an unknown
        // property.
        if (result && info && !g_variant_is_of_type(result, G_VARIANT_TYPE(info->signature))) {
            g_variant_unref(g_variant_ref_sink(result));
            result = nullptr;
        }
        // GLib requires an error to be set whenever this callback returns nullptr.
        if (!result)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return result;
    }

    static gboolean OnSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                  const gchar* property, GVariant* value, GError** error, gpointer data) {
        auto& holder = static_cast<InterfaceHolder*>(data)->object;
        // The subscription must be live and the handler must both exist and accept the value;
        // otherwise the sender is told that the property is read-only.
        if (holder->owner->Live(holder->id) && holder->handler.onSet &&
            holder->handler.onSet(interface, property, FromVariant(value)))
            return TRUE;
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "cannot set %s", property);
        return FALSE;
    }

    static constexpr GDBusInterfaceVTable ObjectVtable{&OnMethodCall, &OnGetProperty, &OnSetProperty, {}};

    BusSubscription NextId() {
        std::lock_guard lock(mutex_);
        // Counts before returning, so the first id is 1 and 0 stays free to mean failure.
        return ++lastId_;
    }

    void Add(BusSubscription id, Entry entry) {
        std::lock_guard lock(mutex_);
        entries_[id] = std::move(entry);
    }

    // On the bus thread.
    void Release(Entry& entry) {
        // Watches, subscriptions and exports are undone on the thread that made them. GLib frees
        // the holders through their destroy functions, possibly later from the context, which is
        // why the destructor still empties it at the end.
        for (guint glibId : entry.glibIds) {
            switch (entry.kind) {
            case Entry::Kind::Signal: g_dbus_connection_signal_unsubscribe(connection_, glibId); break;
            case Entry::Kind::WatchName: g_bus_unwatch_name(glibId); break;
            case Entry::Kind::OwnName: g_bus_unown_name(glibId); break;
            case Entry::Kind::Object: g_dbus_connection_unregister_object(connection_, glibId); break;
            }
        }
        // Clearing ids and node makes a second Release of the same entry do nothing.
        entry.glibIds.clear();
        if (entry.node) g_dbus_node_info_unref(entry.node);
        entry.node = nullptr;
    }

    // Hands over fn without waiting, unlike RunOnBusThread, so fn must own what it uses. If the
    // caller is the bus thread already, GLib runs it at once.
    void Post(std::function<void()> fn) {
        auto* job = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Both references are owned here and dropped at the end of the destructor, after the thread
    // has stopped.
    GMainContext* context_;
    GDBusConnection* connection_;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;  // entries_ and lastId_: callers' threads and the bus thread
    std::map<BusSubscription, Entry> entries_;
    BusSubscription lastId_ = 0;
};

}  // namespace

std::unique_ptr<BusConnection> OpenBusAddress(std::string_view address, std::string* error) {
    std::string text(address);
    // The reference passes to the GdbusConnection on success and is dropped here on failure.
    GMainContext* context = g_main_context_new();
    // The connection's own signals belong to the bus thread's context, not the caller's.
    g_main_context_push_thread_default(context);
    GError* openError = nullptr;
    // Opens a private connection instead of the one GLib shares within the process, so closing it
    // in the destructor affects nobody else. The message-bus flag makes GLib register with the
    // bus, which gives the connection its unique name.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        text.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &openError);
    g_main_context_pop_thread_default(context);
    if (!connection) {
        if (error) *error = openError && openError->message ? openError->message : "cannot connect to " + text;
        if (openError) g_error_free(openError);
        g_main_context_unref(context);
        return nullptr;
    }
    // With this option on, GLib would end the process when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::make_unique<GdbusConnection>(context, connection);
}

// The session bus's socket in the user's runtime folder, or empty.
std::string RuntimeBusSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path is ignored, since it would depend on the current folder.
    if (!runtime || runtime[0] != '/') return {};
    std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    // Checks that the entry exists and is a socket, not that a bus answers on it.
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) ? socket : std::string();
}

// Looks at the same two places as OpenBus without connecting, so OpenBus can still fail after a
// true.
bool SessionBusAvailable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return (address && *address) || !RuntimeBusSocket().empty();
}

std::unique_ptr<BusConnection> OpenBus(BusKind kind, std::string* error) {
    if (kind == BusKind::Session) {
        // The session's own bus, never one started on demand: the library would otherwise
        // launch a daemon for the X display that outlives the program.
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A set variable takes precedence, and if its bus cannot be reached the socket in the
        // runtime folder is not tried as a substitute.
        if (address && *address) return OpenBusAddress(address, error);
        const std::string socket = RuntimeBusSocket();
        if (socket.empty()) {
            if (error) *error = "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
            return nullptr;
        }
        return OpenBusAddress("unix:path=" + socket, error);
    }
    GError* addressError = nullptr;
    // GLib works out the address here; the string is the caller's to free, which happens after
    // OpenBusAddress has made its own copy.
    gchar* address = g_dbus_address_get_for_bus_sync(kind == BusKind::System ? G_BUS_TYPE_SYSTEM : G_BUS_TYPE_SESSION,
                                                     nullptr, &addressError);
    if (!address) {
        if (error)
            *error = addressError && addressError->message ? addressError->message : "no bus address";
        if (addressError) g_error_free(addressError);
        return nullptr;
    }
    std::unique_ptr<BusConnection> bus = OpenBusAddress(address, error);
    g_free(address);
    return bus;
}

}  // namespace qmv::platform
