// The device's bus services: a D-Bus client and server that hides the library behind it.
//
// A connection runs its own thread with its own event loop. Every callback handed to it
// (signals, property changes, names appearing, calls into an exported object) arrives on
// that thread; code above the platform posts a window message to the UI thread from there
// and returns quickly. Calls made from any thread, including from inside a callback, wait
// for their reply without needing the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmv::platform {

// A D-Bus value with its type signature ("s", "u", "a{sv}", "(so)", "v" …). The readers
// look through variants, so a property read as "v" reads like the value inside it.
class BusValue {
public:
    BusValue() = default;  // no value; Type() is empty

    static BusValue Boolean(bool value);
    static BusValue Byte(uint8_t value);
    static BusValue Int16(int16_t value);
    static BusValue UInt16(uint16_t value);
    static BusValue Int32(int32_t value);
    static BusValue UInt32(uint32_t value);
    static BusValue Int64(int64_t value);
    static BusValue UInt64(uint64_t value);
    static BusValue Double(double value);
    static BusValue String(std::string value);
    static BusValue ObjectPath(std::string value);
    static BusValue Signature(std::string value);
    // An index into the file descriptors sent with a call (type "h").
    static BusValue FileDescriptorIndex(int32_t index);
    static BusValue Variant(BusValue inner);
    // An array of items that all have elementType (needed for an empty array).
    static BusValue Array(std::string elementType, std::vector<BusValue> items);
    static BusValue Struct(std::vector<BusValue> items);
    static BusValue DictEntry(BusValue key, BusValue value);
    // The usual "a{sv}" property map: each value is wrapped in a variant.
    static BusValue StringVariantMap(std::vector<std::pair<std::string, BusValue>> entries);

    const std::string& Type() const { return type_; }
    bool Empty() const { return type_.empty(); }
    bool IsArray() const;

    // The value inside any variants.
    const BusValue& Unboxed() const;
    bool AsBool(bool fallback = false) const;
    // Any integer type (and a boolean as 0 or 1), else the fallback.
    int64_t AsInt(int64_t fallback = 0) const;
    // A double or any integer.
    double AsDouble(double fallback = 0) const;
    // A string, object path or signature; empty for anything else.
    const std::string& AsString() const;
    // The items of an array, a structure or a dictionary entry.
    const std::vector<BusValue>& Items() const;
    // The direct children, without looking through a variant (a variant's one child is
    // the value inside it).
    const std::vector<BusValue>& Children() const { return items_; }
    // In a dictionary keyed by strings ("a{s…}"): the value for key, or nullptr.
    const BusValue* Find(std::string_view key) const;
    // A readable rendering, for the log and for tests.
    std::string Text() const;

private:
    std::string type_;
    uint64_t bits_ = 0;
    double real_ = 0;
    std::string text_;
    std::vector<BusValue> items_;
};

using BusValues = std::vector<BusValue>;

// The outcome of a method call. A failed call has an error name
// ("org.freedesktop.DBus.Error.ServiceUnknown" …) and a message.
struct BusReply {
    BusReply() = default;
    BusReply(BusReply&& other) noexcept;
    BusReply& operator=(BusReply&& other) noexcept;
    BusReply(const BusReply&) = delete;
    BusReply& operator=(const BusReply&) = delete;
    ~BusReply();  // closes the file descriptors nobody took

    static BusReply Values(BusValues values);
    static BusReply Error(std::string name, std::string message);

    bool ok = false;
    BusValues values;
    std::string errorName;
    std::string errorMessage;
    std::vector<int> fileDescriptors;  // sent with the reply; "h" values index them

    // The first value, or an empty one.
    const BusValue& First() const;
    // Hands the descriptor that an "h" value names to the caller, who closes it; -1 when
    // there is none.
    int TakeFileDescriptor(const BusValue& index);
};

struct BusSignal {
    std::string sender;  // the unique name of the sender
    std::string path;
    std::string interface;
    std::string member;
    BusValues arguments;
};

// Which signals a subscription receives; an empty field matches anything. A sender may be
// a well-known name. arg0 matches a first argument that is a string.
struct BusSignalMatch {
    std::string sender;
    std::string path;
    std::string interface;
    std::string member;
    std::string arg0;
};

// What an exported object does. Each member may be left empty: an empty onCall answers
// every method with an error, an empty onGet knows no property, an empty onSet refuses.
struct BusObjectHandler {
    std::function<BusReply(const std::string& interface, const std::string& method, const BusValues& arguments)> onCall;
    // Empty result: no such property.
    std::function<BusValue(const std::string& interface, const std::string& property)> onGet;
    std::function<bool(const std::string& interface, const std::string& property, const BusValue& value)> onSet;
};

enum class BusKind { System, Session };

using BusSubscription = uint64_t;  // 0: none

// Destroying a connection ends every subscription, watch, name and export it holds; it
// must not be destroyed from one of its own callbacks.
class BusConnection {
public:
    virtual ~BusConnection() = default;

    // The unique name the bus gave this connection (":1.42").
    virtual std::string UniqueName() const = 0;

    virtual BusReply Call(std::string_view service, std::string_view path, std::string_view interface,
                          std::string_view method, BusValues arguments = {}, int timeoutMs = 5000) = 0;
    // As Call, and the reply arrives on the bus thread.
    virtual void CallAsync(std::string_view service, std::string_view path, std::string_view interface,
                           std::string_view method, BusValues arguments, std::function<void(BusReply)> done,
                           int timeoutMs = 5000) = 0;

    // org.freedesktop.DBus.Properties: the value (unboxed from its variant) or an empty one.
    virtual BusValue GetProperty(std::string_view service, std::string_view path, std::string_view interface,
                                 std::string_view property) = 0;
    // All the interface's properties as an "a{sv}" map, or an empty value.
    virtual BusValue GetAllProperties(std::string_view service, std::string_view path, std::string_view interface) = 0;
    virtual bool SetProperty(std::string_view service, std::string_view path, std::string_view interface,
                             std::string_view property, BusValue value) = 0;

    virtual bool NameHasOwner(std::string_view name) = 0;

    // Every matching signal sent after this returns reaches the callback.
    virtual BusSubscription Subscribe(BusSignalMatch match, std::function<void(const BusSignal&)> callback) = 0;
    // PropertiesChanged of one interface of one object: each changed property with its
    // value; an invalidated one is read again and reported with what it reads now.
    virtual BusSubscription WatchProperties(std::string service, std::string path, std::string interface,
                                            std::function<void(const std::string& property, const BusValue& value)> callback) = 0;
    // present is true while the name has an owner; the callback also runs once at the start.
    virtual BusSubscription WatchName(std::string name, std::function<void(bool present)> callback) = 0;
    // Ends a subscription, a watch, an owned name or an exported object. No callback of it
    // runs after this returns (unless it is the callback that called it).
    virtual void Cancel(BusSubscription id) = 0;

    // Asks the bus for a well-known name; acquired tells whether it is ours (it may be
    // lost later, and the callback says so again).
    virtual BusSubscription OwnName(std::string name, std::function<void(bool acquired)> callback) = 0;
    // Exports the interfaces described by introspectionXml (a <node> with one or more
    // <interface> elements) at path. 0 when the description cannot be read or the path is taken.
    virtual BusSubscription ExportObject(std::string path, std::string_view introspectionXml, BusObjectHandler handler,
                                         std::string* error = nullptr) = 0;
    // destination empty: a broadcast.
    virtual bool EmitSignal(std::string_view path, std::string_view interface, std::string_view member,
                            BusValues arguments = {}, std::string_view destination = {}) = 0;
    // org.freedesktop.DBus.Properties.PropertiesChanged for an exported object.
    virtual bool EmitPropertiesChanged(std::string_view path, std::string_view interface,
                                       std::vector<std::pair<std::string, BusValue>> changed,
                                       std::vector<std::string> invalidated = {}) = 0;

    // Runs fn on the bus thread and waits for it.
    virtual void RunOnBusThread(std::function<void()> fn) = 0;
};

// The system or session bus, found from DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS
// when set; the session bus otherwise only at $XDG_RUNTIME_DIR/bus (none is ever launched).
// nullptr and a reason when there is none.
std::unique_ptr<BusConnection> OpenBus(BusKind kind, std::string* error = nullptr);
// Whether a session bus can be found without starting one: DBUS_SESSION_BUS_ADDRESS is set,
// or the user's runtime folder holds the bus socket "bus".
bool SessionBusAvailable();
// A bus at an explicit address ("unix:path=…").
std::unique_ptr<BusConnection> OpenBusAddress(std::string_view address, std::string* error = nullptr);

}  // namespace qmv::platform
