/*
 * Runs a D-Bus daemon of the test's own on a socket in a temporary folder, and python-dbusmock
 * services on that bus. The bus object writes the configuration, starts the daemon and waits until
 * a client can connect; that connection then serves the mocks for checking names, calling methods
 * and setting properties. A mock keeps a reference to its bus, so the bus must outlive it.
 * Start-up failures do not throw: they show in the running flags, which tests should check first.
 */
#include "support/private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/program.h"

namespace qmv::test {

namespace {

constexpr const char* DbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* Python = "/usr/bin/python3";
// How often a starting daemon or mock is asked whether it is ready.
constexpr std::chrono::milliseconds PollStep{20};

// A helper process that dies with the test (even when the test crashes) and keeps quiet:
// its output would otherwise hold the test's own output open.
Child SpawnService(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment) {
    // Taken before the fork, so the child can compare it with its actual parent.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test died before prctl took effect, no death signal would ever come; the changed
        // parent id reveals this and the child ends itself.
        if (getppid() != parent) _exit(1);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            if (!getenv("QMV_TEST_BUS_VERBOSE")) dup2(null, 2);
        }
        ExecChild(program, args, environment);
    }
    return Child{pid};
}

void Stop(Child& child) {
    // A failed fork leaves -1 here, and kill with 0 or -1 would signal a whole group of processes
    // instead of one.
    if (child.pid <= 0) return;
    kill(child.pid, SIGTERM);
    if (!WaitForExit(child, std::chrono::seconds(5))) return;  // killed on time-out
}

// The bus name a template claims, read from its BUS_NAME line.
std::string TemplateBusName(const std::string& templateName) {
    std::ifstream in("/usr/lib/python3/dist-packages/dbusmock/templates/" + templateName + ".py");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("BUS_NAME", 0) != 0) continue;
        // Takes what lies between the first and last single quote: BUS_NAME = 'org.example.Thing'
        // gives org.example.Thing. A line without such a pair is passed over.
        size_t open = line.find('\'');
        size_t close = line.rfind('\'');
        if (open != std::string::npos && close > open) return line.substr(open + 1, close - open - 1);
    }
    return {};
}

}  // namespace

PrivateBus::PrivateBus(const std::string& variable) {
    std::string socket = folder_ / "bus";
    address_ = "unix:path=" + socket;
    std::string config = folder_ / "bus.conf";
    {
        // The session bus's rules, with the address of our own socket; anything may be
        // sent and owned, as on a test bus.
        std::ofstream out(config);
        // The stream's block ends before the daemon is started, which closes the file and flushes
        // the text the daemon is about to read.
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << address_
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    daemon_ = SpawnService(DbusDaemon, {"--config-file=" + config, "--nofork", "--nopidfile", "--nosyslog"}, {});
    // Running once it takes a client: the socket file comes a moment before the daemon listens.
    running_ = WaitUntil(
        [&] {
            if (!std::filesystem::exists(socket)) return false;
            control_ = platform::OpenBusAddress(address_);
            return control_ != nullptr;
        },
        std::chrono::seconds(10), PollStep);
    // Only a bus that answered is announced in the environment; an empty variable name leaves the
    // environment alone.
    if (running_ && !variable.empty()) variable_ = std::make_unique<ScopedEnvironment>(variable, address_);
}

PrivateBus::~PrivateBus() {
    // The client connection and the variable go first, while the daemon is still there; the daemon
    // is stopped last.
    control_.reset();
    variable_.reset();
    Stop(daemon_);
}

platform::BusConnection& PrivateBus::Control() {
    if (!control_) control_ = platform::OpenBusAddress(address_);
    return *control_;
}

// The template decides which bus name the mock claims, so the name is looked up in the template's
// source; Start needs it to know when the mock is ready.
DbusMock::DbusMock(PrivateBus& bus, bool systemBus, const std::string& templateName, const std::string& parameters)
    : bus_(bus), name_(TemplateBusName(templateName)), systemBus_(systemBus) {
    std::vector<std::string> arguments{"-m", "dbusmock", systemBus ? "--system" : "--session", "-t", templateName};
    if (!parameters.empty()) {
        arguments.push_back("-p");
        arguments.push_back(parameters);
    }
    Start(arguments);
}

DbusMock::DbusMock(PrivateBus& bus, bool systemBus, const std::string& name, const std::string& path,
                   const std::string& interface, bool objectManager)
    : bus_(bus), name_(name), systemBus_(systemBus) {
    std::vector<std::string> arguments{"-m", "dbusmock", systemBus ? "--system" : "--session"};
    // This second -m is an option of dbusmock itself; the first one is Python's and names the
    // module to run.
    if (objectManager) arguments.push_back("-m");
    arguments.insert(arguments.end(), {name, path, interface});
    Start(arguments);
}

void DbusMock::Start(const std::vector<std::string>& arguments) {
    // Without a running bus or a known name there is nothing to wait for, so no process is
    // started.
    if (!bus_.Running() || name_.empty()) return;
    std::map<std::string, std::string> environment{
        {systemBus_ ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS", bus_.Address()}};
    process_ = SpawnService(Python, arguments, environment);
    // The mock counts as running once its name has an owner on the bus, since calls sent earlier
    // could find nobody there.
    running_ = WaitUntil([&] { return bus_.Control().NameHasOwner(name_); }, std::chrono::seconds(15), PollStep);
}

DbusMock::~DbusMock() { Stop(process_); }

platform::BusReply DbusMock::Mock(const std::string& path, const std::string& method, platform::BusValues arguments) {
    return bus_.Control().Call(name_, path, "org.freedesktop.DBus.Mock", method, std::move(arguments));
}

std::vector<std::string> DbusMock::CallNames(const std::string& path) {
    std::vector<std::string> names;
    platform::BusReply reply = Mock(path, "GetCalls", {});
    // Each recorded call is a structure with its time first and the method name second; shorter
    // items are skipped.
    for (const platform::BusValue& call : reply.First().Items())
        if (call.Items().size() >= 2) names.push_back(call.Items()[1].AsString());
    return names;
}

bool DbusMock::SetAndAnnounce(const std::string& path, const std::string& interface, const std::string& property,
                              platform::BusValue value) {
    // The mock's Set stores the value and emits PropertiesChanged for it.
    return bus_.Control().SetProperty(name_, path, interface, property, std::move(value));
}

}  // namespace qmv::test
