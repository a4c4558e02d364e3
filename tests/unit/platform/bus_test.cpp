/*
 * Runs the bus wrapper against private D-Bus daemons, so that calls, properties, signals, name
 * ownership and file descriptors pass through a real bus. Most tests start a daemon, put an
 * EchoServer on one connection and talk to it from a second. The server gets its name
 * asynchronously, so a test waits for that before it calls. Callbacks arrive on another thread
 * than the test's, which is why results are kept in atomics or behind a mutex and are polled with
 * a time limit instead of being read at once.
 */
#include "platform/bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/environment.h"
#include "support/private_bus.h"

namespace qmv::platform {
namespace {

using test::DbusMock;
using test::PrivateBus;

// Echo takes and returns a variant, so one method can carry a value of any type. Label is
// read-only and Anything is itself declared as a variant, which sets up the refused write and the
// wrapping checked below.
constexpr const char* EchoXml = R"(<node>
  <interface name="org.example.Echo">
    <method name="Echo"><arg direction="in" type="v"/><arg direction="out" type="v"/></method>
    <method name="Fail"/>
    <property name="Count" type="u" access="readwrite"/>
    <property name="Label" type="s" access="read"/>
    <property name="Anything" type="v" access="read"/>
    <signal name="Ticked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

template <typename Ready>
bool WaitFor(Ready ready, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // The steady clock keeps the time limit right even if the system time is changed during the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look catches a condition that came true during the final sleep, and it means the
    // condition is tested at least once even with a timeout of zero.
    return ready();
}

// One connection serving org.example.Echo at /echo under the name org.example.Server.
struct EchoServer {
    // The handlers capture this, so a server must stay where it was built. The object is exported
    // before the name is requested, so a client that sees the name also finds /echo.
    explicit EchoServer(PrivateBus& bus) : connection(OpenBusAddress(bus.Address())) {
        BusObjectHandler handler;
        handler.onCall = [this](const std::string& interface, const std::string& method, const BusValues& args) {
            // Recorded so that a test can compare the handler's thread with its own after a reply
            // has come back.
            callThread = std::this_thread::get_id();
            if (interface == "org.example.Echo" && method == "Echo") return BusReply::Values(args);
            // Everything but Echo ends here, so Fail needs no code of its own to produce an error
            // reply.
            return BusReply::Error("org.example.Error.Refused", "refused on purpose");
        };
        handler.onGet = [this](const std::string&, const std::string& property) -> BusValue {
            if (property == "Count") return BusValue::UInt32(count.load());
            if (property == "Label") return BusValue::Variant(BusValue::String("echo"));  // unwrapped by the bus
            if (property == "Anything") return BusValue::Int32(-7);                      // wrapped by the bus
            return {};
        };
        handler.onSet = [this](const std::string&, const std::string& property, const BusValue& value) {
            // Only Count with exactly the type "u" is accepted; returning false turns the write
            // down.
            if (property != "Count" || value.Type() != "u") return false;
            count = static_cast<uint32_t>(value.AsInt());
            return true;
        };
        object = connection->ExportObject("/echo", EchoXml, handler, &error);
        // Asking for the name does not wait for the answer. The callback sets owned later, and
        // tests poll that flag before calling the server by name.
        connection->OwnName("org.example.Server", [this](bool acquired) { owned = acquired; });
    }

    std::unique_ptr<BusConnection> connection;
    // Stays 0 when the export fails, in which case error holds the reason.
    BusSubscription object = 0;
    std::string error;
    std::atomic<bool> owned{false};
    std::atomic<uint32_t> count{3};
    std::thread::id callThread;
};

TEST(Bus, NoBusAtTheAddressIsAnErrorNotACrash) {
    test::TempFolder folder;
    std::string error;
    // The temporary folder is new and holds no such socket, so this address is well formed but
    // leads nowhere; the one below cannot even be parsed.
    EXPECT_EQ(OpenBusAddress("unix:path=" + (folder / "nothing"), &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(OpenBusAddress("not an address", &error), nullptr);
}

TEST(Bus, OpenBusFollowsTheAddressVariables) {
    PrivateBus system("DBUS_SYSTEM_BUS_ADDRESS");
    PrivateBus session("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(system.Running() && session.Running());
    auto onSystem = OpenBus(BusKind::System);
    auto onSession = OpenBus(BusKind::Session);
    ASSERT_NE(onSystem, nullptr);
    ASSERT_NE(onSession, nullptr);
    // Each connection is seen on its own daemon and not on the other.
    EXPECT_TRUE(system.Control().NameHasOwner(onSystem->UniqueName()));
    EXPECT_TRUE(session.Control().NameHasOwner(onSession->UniqueName()));
    // Unique names are unique only within one daemon, so both may hand out the same one. The
    // negative check therefore counts only when the two names differ.
    EXPECT_FALSE(session.Control().NameHasOwner(onSystem->UniqueName()) &&
                 onSystem->UniqueName() != onSession->UniqueName());
}

TEST(Bus, NoSessionBusIsLaunchedOnDemand) {
    test::TempFolder runtime;
    test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // An empty runtime folder together with the unset address variable leaves no session bus to be
    // found.
    test::ScopedEnvironment folder("XDG_RUNTIME_DIR", runtime.Path());
    // With a display set, a D-Bus library may try to launch a session bus by itself; the null
    // result shows that this does not happen.
    test::ScopedEnvironment display("DISPLAY", ":99");
    std::string error;
    EXPECT_EQ(OpenBus(BusKind::Session, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // The session's socket in the runtime folder is found without the variable.
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    // The session's socket is expected under the name "bus" in the runtime folder. The link needs
    // a bare path, so the "unix:path=" prefix is cut from the address.
    std::filesystem::create_symlink(bus.Address().substr(std::string("unix:path=").size()), runtime / "bus");
    EXPECT_NE(OpenBus(BusKind::Session, &error), nullptr) << error;
}

TEST(Bus, ValuesTravelThereAndBackUnchanged) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    EchoServer server(bus);
    ASSERT_NE(server.object, 0u) << server.error;
    // A call sent before the name is owned could fail because the bus knows no such service.
    ASSERT_TRUE(WaitFor([&] { return server.owned.load(); }));
    auto client = OpenBusAddress(bus.Address());

    // The numbers sit mostly at the limits of their types, where a wrong width or sign would show.
    // The empty array has to name its element type because it has no element to take it from.
    const BusValue cases[] = {
        BusValue::Boolean(true),
        BusValue::Byte(255),
        BusValue::Int16(-32768),
        BusValue::UInt16(65535),
        BusValue::Int32(-2147483647 - 1),
        BusValue::UInt32(4294967295u),
        BusValue::Int64(-(int64_t{1} << 62)),
        BusValue::UInt64(~uint64_t{0}),
        BusValue::Double(-0.125),
        BusValue::String("Grüße \"quoted\""),
        BusValue::ObjectPath("/org/freedesktop/ModemManager1/Call/0"),
        BusValue::Signature("a{sv}"),
        BusValue::Array("s", {}),
        BusValue::Array("o", {BusValue::ObjectPath("/a"), BusValue::ObjectPath("/b")}),
        BusValue::Struct({BusValue::String("x"), BusValue::UInt32(1), BusValue::Array("y", {BusValue::Byte(2)})}),
        BusValue::StringVariantMap({{"Percentage", BusValue::Double(42.5)}, {"State", BusValue::UInt32(1)}}),
        BusValue::Variant(BusValue::Variant(BusValue::Int32(9))),
    };
    for (const BusValue& value : cases) {
        // Echo's argument is declared as a variant, so each value is wrapped once. The reply holds
        // that variant, and its single child is the value to compare.
        BusReply reply = client->Call("org.example.Server", "/echo", "org.example.Echo", "Echo",
                                      {BusValue::Variant(value)});
        ASSERT_TRUE(reply.ok) << value.Text() << ": " << reply.errorMessage;
        ASSERT_EQ(reply.values.size(), 1u);
        ASSERT_EQ(reply.values[0].Children().size(), 1u);
        const BusValue& back = reply.values[0].Children()[0];
        // The type is compared separately because the text does not show it: a UInt32 of 5 prints
        // as plain 5.
        EXPECT_EQ(back.Type(), value.Type()) << value.Text();
        EXPECT_EQ(back.Text(), value.Text());
    }
    EXPECT_NE(server.callThread, std::this_thread::get_id());
}

TEST(Bus, ReadersLookThroughVariantsAndDictionaries) {
    // The readers convert between wrappers, not between kinds: a number inside a variant is found,
    // but the string "7" is not parsed and yields the fallback -1. A key that is absent, or a
    // value that is no dictionary, gives null.
    BusValue map = BusValue::StringVariantMap(
        {{"Percentage", BusValue::Double(61)}, {"State", BusValue::UInt32(4)}, {"Model", BusValue::String("x")}});
    ASSERT_NE(map.Find("State"), nullptr);
    EXPECT_EQ(map.Find("State")->AsInt(), 4);
    EXPECT_DOUBLE_EQ(map.Find("Percentage")->AsDouble(), 61);
    EXPECT_EQ(map.Find("Model")->AsString(), "x");
    EXPECT_EQ(map.Find("Missing"), nullptr);
    EXPECT_EQ(BusValue::Variant(BusValue::UInt32(7)).AsInt(), 7);
    EXPECT_EQ(BusValue::String("7").AsInt(-1), -1);
    EXPECT_EQ(BusValue::UInt32(7).AsString(), "");
    EXPECT_EQ(BusValue::UInt32(7).Find("x"), nullptr);
}

TEST(Bus, ExportedObjectAnswersPropertiesErrorsAndSignals) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    EchoServer server(bus);
    ASSERT_NE(server.object, 0u) << server.error;
    ASSERT_TRUE(WaitFor([&] { return server.owned.load(); }));
    auto client = OpenBusAddress(bus.Address());

    EXPECT_EQ(client->GetProperty("org.example.Server", "/echo", "org.example.Echo", "Count").AsInt(), 3);
    // The server returns Label already wrapped and Anything unwrapped, and the client reads both
    // as plain values either way.
    EXPECT_EQ(client->GetProperty("org.example.Server", "/echo", "org.example.Echo", "Label").AsString(), "echo");
    EXPECT_EQ(client->GetProperty("org.example.Server", "/echo", "org.example.Echo", "Anything").AsInt(), -7);
    BusValue all = client->GetAllProperties("org.example.Server", "/echo", "org.example.Echo");
    ASSERT_NE(all.Find("Label"), nullptr);
    EXPECT_EQ(all.Find("Label")->AsString(), "echo");

    EXPECT_TRUE(client->SetProperty("org.example.Server", "/echo", "org.example.Echo", "Count", BusValue::UInt32(11)));
    // The new value can be checked at once, because SetProperty returns only after the server has
    // handled the write.
    EXPECT_EQ(server.count.load(), 11u);
    EXPECT_FALSE(client->SetProperty("org.example.Server", "/echo", "org.example.Echo", "Label", BusValue::String("no")));

    BusReply failed = client->Call("org.example.Server", "/echo", "org.example.Echo", "Fail");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.errorName, "org.example.Error.Refused");
    EXPECT_EQ(failed.errorMessage, "refused on purpose");
    // Nobody owns this name, so the error comes from the bus daemon and not from a server's
    // handler.
    BusReply missing = client->Call("org.example.Nobody", "/x", "org.example.X", "Y", {}, 1000);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.errorName, "org.freedesktop.DBus.Error.ServiceUnknown");

    // Both callbacks below append to the same list from another thread, so each access to it takes
    // this mutex.
    std::mutex mutex;
    std::vector<std::string> seen;
    client->Subscribe({"org.example.Server", "/echo", "org.example.Echo", "Ticked", {}}, [&](const BusSignal& s) {
        std::lock_guard lock(mutex);
        seen.push_back(s.member + " " + s.arguments[0].Text() + " " + s.arguments[1].Text());
    });
    client->WatchProperties("org.example.Server", "/echo", "org.example.Echo",
                            [&](const std::string& property, const BusValue& value) {
                                std::lock_guard lock(mutex);
                                seen.push_back(property + "=" + value.Text());
                            });
    EXPECT_TRUE(server.connection->EmitSignal("/echo", "org.example.Echo", "Ticked",
                                              {BusValue::UInt32(5), BusValue::String("five")}));
    // Count is announced below by name only, so the watcher has to fetch it. It must be changed
    // before the announcement, or the fetch could still return 11.
    server.count = 12;
    // Label travels with its new value. The server's getter would still answer "echo", so seeing
    // "new" proves that the value came from the signal.
    EXPECT_TRUE(server.connection->EmitPropertiesChanged("/echo", "org.example.Echo",
                                                         {{"Label", BusValue::String("new")}}, {"Count"}));
    // The lock is held only while the size is read, so the callbacks can add entries between two
    // polls.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return seen.size() >= 3;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"Ticked 5 \"five\"", "Label=\"new\"", "Count=12"}));
}

TEST(Bus, NameWatchSeesTheOwnerComeAndGo) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    auto client = OpenBusAddress(bus.Address());
    std::mutex mutex;
    std::vector<bool> changes;
    BusSubscription watch = client->WatchName("org.example.Server", [&](bool present) {
        std::lock_guard lock(mutex);
        changes.push_back(present);
    });
    ASSERT_NE(watch, 0u);
    auto count = [&] {
        std::lock_guard lock(mutex);
        return changes.size();
    };
    // The watch first reports the present state, which is false with no server yet. Waiting for it
    // before the server starts makes the sequence false, true, false predictable.
    ASSERT_TRUE(WaitFor([&] { return count() == 1; }));
    {
        // The inner scope ends the server's connection, and that gives up the name and brings the
        // third report.
        EchoServer server(bus);
        ASSERT_TRUE(WaitFor([&] { return count() == 2; }));
    }
    ASSERT_TRUE(WaitFor([&] { return count() == 3; }));
    client->Cancel(watch);
    {
        // After the cancel the name gets an owner again, a change that a live watch would report
        // as a fourth entry.
        EchoServer again(bus);
        ASSERT_TRUE(WaitFor([&] { return again.owned.load(); }));
    }
    // There is no event to wait for when nothing should happen, so a short pause gives a stray
    // report time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(mutex);
    EXPECT_EQ(changes, (std::vector<bool>{false, true, false}));
}

TEST(Bus, CancelledSignalSubscriptionStaysQuiet) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    auto client = OpenBusAddress(bus.Address());
    auto sender = OpenBusAddress(bus.Address());
    std::atomic<int> count{0};
    BusSubscription id = client->Subscribe({{}, "/s", "org.example.S", "Beat", {}}, [&](const BusSignal&) { ++count; });
    sender->EmitSignal("/s", "org.example.S", "Beat");
    // The first beat has to arrive before the cancel; otherwise a count that stays put would also
    // fit a subscription that never worked.
    ASSERT_TRUE(WaitFor([&] { return count.load() == 1; }));
    client->Cancel(id);
    sender->EmitSignal("/s", "org.example.S", "Beat");
    // A second, live subscription proves the signal arrived.
    std::atomic<int> other{0};
    client->Subscribe({{}, "/s", "org.example.S", "Beat", {}}, [&](const BusSignal&) { ++other; });
    sender->EmitSignal("/s", "org.example.S", "Beat");
    // The live one may see the beat sent before it subscribed as well.
    ASSERT_TRUE(WaitFor([&] { return other.load() >= 1; }));
    EXPECT_EQ(count.load(), 1);
}

TEST(Bus, AsyncCallDeliversTheReply) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    EchoServer server(bus);
    ASSERT_TRUE(WaitFor([&] { return server.owned.load(); }));
    auto client = OpenBusAddress(bus.Address());
    std::mutex mutex;
    std::condition_variable done;
    std::optional<int64_t> answer;
    client->CallAsync("org.example.Server", "/echo", "org.example.Echo", "Echo",
                      {BusValue::Variant(BusValue::UInt32(77))}, [&](BusReply reply) {
                          std::lock_guard lock(mutex);
                          // A failed call is stored as -1, so the test stops waiting and then
                          // fails on the value instead of running into the time limit.
                          answer = reply.ok ? reply.First().AsInt() : -1;
                          done.notify_all();
                      });
    std::unique_lock lock(mutex);
    // Testing answer as the wait condition covers a reply that arrives before the wait begins,
    // whose notification would otherwise be missed.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(5), [&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 77);
}

TEST(Bus, ExportRejectsBadDescriptionsAndTakenPaths) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    auto connection = OpenBusAddress(bus.Address());
    std::string error;
    // A description that cannot be parsed yields 0 and leaves the path free, so the valid export
    // at /x further down still succeeds.
    EXPECT_EQ(connection->ExportObject("/x", "<node><interface", {}, &error), 0u);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(connection->ExportObject("not a path", EchoXml, {}, &error), 0u);
    EXPECT_NE(connection->ExportObject("/x", EchoXml, {}, &error), 0u);
    // The first object still holds /x, so a second export at the same path is refused.
    EXPECT_EQ(connection->ExportObject("/x", EchoXml, {}, &error), 0u);
}

TEST(Bus, FileDescriptorsComeWithTheReply) {
    PrivateBus bus("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(bus.Running());
    DbusMock logind(bus, true, "logind");
    ASSERT_TRUE(logind.Running());
    auto client = OpenBus(BusKind::System);
    ASSERT_NE(client, nullptr);
    BusReply reply = client->Call("org.freedesktop.login1", "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "Inhibit",
                                  {BusValue::String("sleep"), BusValue::String("test"), BusValue::String("why"),
                                   BusValue::String("block")});
    ASSERT_TRUE(reply.ok) << reply.errorMessage;
    // Taking the descriptor out of the reply makes the test its owner, so the test has to close
    // it.
    int fd = reply.TakeFileDescriptor(reply.First());
    ASSERT_GE(fd, 0);
    auto inhibitors = [&] {
        return client
            ->Call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                   "ListInhibitors")
            .First()
            .Items()
            .size();
    };
    EXPECT_EQ(inhibitors(), 1u);
    // The inhibitor lasts as long as the descriptor is open. The service notices the close in its
    // own time, so the list is polled until it is empty.
    close(fd);
    EXPECT_TRUE(WaitFor([&] { return inhibitors() == 0; }));
}

}  // namespace
}  // namespace qmv::platform
