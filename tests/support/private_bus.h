// A private D-Bus daemon for one test, and python-dbusmock services on it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bus.h"
#include "support/environment.h"
#include "support/process.h"

namespace qmv::test {

// A dbus-daemon of its own on a socket in a temporary folder. With a variable name
// ("DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS") the variable points at it for
// the daemon's lifetime, so the code under test finds it as the system or session bus.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& variable = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Running() const { return running_; }
    const std::string& Address() const { return address_; }
    // A connection of the test's own, for driving the mocks.
    platform::BusConnection& Control();

private:
    TempFolder folder_;
    Child daemon_;
    std::string address_;
    bool running_ = false;
    std::unique_ptr<ScopedEnvironment> variable_;
    std::unique_ptr<platform::BusConnection> control_;
};

// python3-dbusmock serving a template (or, with an empty template, the bare name, path and
// interface) on a private bus until destruction.
class DbusMock {
public:
    // template_: "upower", "logind" … parameters: a JSON object for the template.
    DbusMock(PrivateBus& bus, bool systemBus, const std::string& templateName, const std::string& parameters = {});
    DbusMock(PrivateBus& bus, bool systemBus, const std::string& name, const std::string& path,
             const std::string& interface, bool objectManager = false);
    ~DbusMock();
    DbusMock(const DbusMock&) = delete;
    DbusMock& operator=(const DbusMock&) = delete;

    bool Running() const { return running_; }
    const std::string& Name() const { return name_; }

    // org.freedesktop.DBus.Mock on the object at path: AddObject, AddMethod, SetProperty…
    platform::BusReply Mock(const std::string& path, const std::string& method, platform::BusValues arguments);
    // The mock's record of calls to the object at path (GetCalls: method names in order).
    std::vector<std::string> CallNames(const std::string& path);
    // Sets a property and emits PropertiesChanged for it.
    bool SetAndAnnounce(const std::string& path, const std::string& interface, const std::string& property,
                        platform::BusValue value);

private:
    void Start(const std::vector<std::string>& arguments);

    PrivateBus& bus_;
    Child process_;
    std::string name_;
    bool systemBus_;
    bool running_ = false;
};

}  // namespace qmv::test
