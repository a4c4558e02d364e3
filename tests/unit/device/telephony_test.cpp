#include "device/telephony.h"

#include "unit/device/device_fixture.h"

namespace qmv::test {
namespace {

using platform::BusValue;

constexpr const char* Root = "/org/freedesktop/ModemManager1";
constexpr const char* ModemPath = "/org/freedesktop/ModemManager1/Modem/0";
constexpr const char* ModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr const char* VoiceInterface = "org.freedesktop.ModemManager1.Modem.Voice";
constexpr const char* CallInterface = "org.freedesktop.ModemManager1.Call";

// MMCallState
enum : int32_t { Dialing = 1, RingingOut = 2, RingingIn = 3, Active = 4, Waiting = 6, Terminated = 7 };

// ModemManager as python-dbusmock serves it: the manager with its object manager, one modem
// with the Voice interface, and calls added and changed the way ModemManager does.
class ModemManager {
public:
    explicit ModemManager(PrivateBus& bus, bool voice = true)
        : mock_(bus, true, "org.freedesktop.ModemManager1", Root, "org.freedesktop.ModemManager1", true) {
        if (!mock_.Running()) return;
        ok_ = mock_.Mock(Root, "AddObject",
                         {BusValue::String(ModemPath), BusValue::String(ModemInterface),
                          BusValue::StringVariantMap({{"State", BusValue::Int32(8)}, {"PowerState", BusValue::UInt32(3)}}),
                          BusValue::Array("(ssss)", {})})
                  .ok;
        if (voice)
            ok_ = ok_ && mock_.Mock(ModemPath, "AddProperties",
                                    {BusValue::String(VoiceInterface),
                                     BusValue::StringVariantMap({{"Calls", BusValue::Array("o", {})}})})
                             .ok;
    }

    bool Ready() const { return ok_; }

    static std::string CallPath(int n) { return std::string(Root) + "/Call/" + std::to_string(n); }

    bool AddCall(int n, int32_t state) {
        bool added = mock_.Mock(Root, "AddObject",
                                {BusValue::String(CallPath(n)), BusValue::String(CallInterface),
                                 BusValue::StringVariantMap({{"State", BusValue::Int32(state)},
                                                             {"Number", BusValue::String("+4912345")}}),
                                 BusValue::Array("(ssss)", {})})
                         .ok;
        return added && Emit(ModemPath, VoiceInterface, "CallAdded", BusValue::ObjectPath(CallPath(n)));
    }

    bool SetState(int n, int32_t state) {
        return mock_.SetAndAnnounce(CallPath(n), CallInterface, "State", BusValue::Int32(state));
    }

    bool Hangup(int n) {
        return SetState(n, Terminated) && Emit(ModemPath, VoiceInterface, "CallDeleted", BusValue::ObjectPath(CallPath(n))) &&
               mock_.Mock(Root, "RemoveObject", {BusValue::ObjectPath(CallPath(n))}).ok;
    }

    bool AddBearer(bool connected) {
        return mock_.Mock(Root, "AddObject",
                          {BusValue::String(std::string(Root) + "/Bearer/0"),
                           BusValue::String("org.freedesktop.ModemManager1.Bearer"),
                           BusValue::StringVariantMap({{"Connected", BusValue::Boolean(connected)}}),
                           BusValue::Array("(ssss)", {})})
            .ok;
    }

    bool SetBearer(bool connected) {
        return mock_.SetAndAnnounce(std::string(Root) + "/Bearer/0", "org.freedesktop.ModemManager1.Bearer", "Connected",
                                    BusValue::Boolean(connected));
    }

private:
    bool Emit(const std::string& path, const char* interface, const char* member, BusValue argument) {
        return mock_.Mock(path, "EmitSignal",
                          {BusValue::String(interface), BusValue::String(member),
                           BusValue::String(argument.Type()), BusValue::Array("v", {BusValue::Variant(argument)})})
            .ok;
    }

    DbusMock mock_;
    bool ok_ = false;
};

class Telephony : public DeviceOnBus {
protected:
    void StartWithModem() {
        modem_ = std::make_unique<ModemManager>(system_);
        ASSERT_TRUE(modem_->Ready());
        ASSERT_EQ(device::StartTelephony(u"QMV"), 0u);
    }
    std::unique_ptr<ModemManager> modem_;
};

TEST(LineStateOfCall, Table) {
    struct Case {
        int32_t state;
        uint32_t line;
    };
    for (auto [state, line] : {Case{RingingIn, device::linestate::Offering}, {Waiting, device::linestate::Offering},
                               {Dialing, device::linestate::Dialling}, {RingingOut, device::linestate::Dialling},
                               {Active, device::linestate::Connected}, {Terminated, device::linestate::Disconnected},
                               {0, 0}, {5, 0}, {99, 0}})
        EXPECT_EQ(device::LineStateOfCall(state), line) << state;
}

TEST_F(Telephony, IncomingCallPausesAndResumesThreeSecondsAfterHangUp) {
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return toggles_ == 1; }));
    EXPECT_TRUE(paused_);
    EXPECT_EQ(callStarts_, 1);
    EXPECT_TRUE(device::PausedForCall);
    EXPECT_TRUE(device::IncomingCall);

    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::CallConnected; }));
    EXPECT_NE(device::FirstCallHandle, 0u);
    EXPECT_FALSE(device::IncomingCall);

    ASSERT_TRUE(modem_->Hangup(1));
    ASSERT_TRUE(PumpUntil([&] { return Armed(device::ResumeAfterCallTimer); }));
    const auto hungUp = std::chrono::steady_clock::now();
    EXPECT_FALSE(device::CallConnected);
    ASSERT_TRUE(PumpUntil([&] { return resumes_ == 1; }, std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - hungUp, std::chrono::milliseconds(2900));
    EXPECT_FALSE(paused_) << "the music the call paused plays again";
    EXPECT_EQ(toggles_, 2);
}

TEST_F(Telephony, CallWhilePausedResumesNothing) {
    StartWithModem();
    paused_ = true;
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return callStarts_ == 1; }));
    EXPECT_FALSE(device::PausedForCall);
    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::CallConnected; }));
    ASSERT_TRUE(modem_->Hangup(1));
    ASSERT_TRUE(PumpUntil([&] { return !device::CallConnected; }));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(Armed(device::ResumeAfterCallTimer));
    EXPECT_EQ(toggles_, 0);
    EXPECT_TRUE(paused_);
}

TEST_F(Telephony, MissedCallResumesWhenNothingElseIsConnected) {
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return toggles_ == 1; }));
    ASSERT_TRUE(modem_->Hangup(1));  // never answered
    ASSERT_TRUE(PumpUntil([&] { return Armed(device::ResumeAfterCallTimer); }));
    EXPECT_FALSE(device::IncomingCall);
}

TEST_F(Telephony, OutgoingCallPausesOnceAndResumesAfterIt) {
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, Dialing));
    ASSERT_TRUE(PumpUntil([&] { return device::OutgoingCall; }));
    EXPECT_EQ(toggles_, 1);
    ASSERT_TRUE(modem_->SetState(1, RingingOut));  // still dialling: no second pause
    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::CallConnected; }));
    EXPECT_EQ(toggles_, 1);
    EXPECT_EQ(callStarts_, 1);
    EXPECT_TRUE(device::PausedForCall);
    ASSERT_TRUE(modem_->Hangup(1));
    ASSERT_TRUE(PumpUntil([&] { return Armed(device::ResumeAfterCallTimer); }));
}

TEST_F(Telephony, WaitingCallDelaysTheResumeUntilBothEnded) {
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return device::IncomingCall; }));
    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::FirstCallHandle != 0; }));
    const uint32_t first = device::FirstCallHandle;
    ASSERT_TRUE(modem_->AddCall(2, Waiting));
    ASSERT_TRUE(PumpUntil([&] { return device::IncomingCall; }));
    EXPECT_EQ(callStarts_, 1) << "a second call does not fade or pause again";
    ASSERT_TRUE(modem_->SetState(2, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::SecondCallHandle != 0; }));
    EXPECT_NE(device::SecondCallHandle, first);
    ASSERT_TRUE(modem_->Hangup(1));
    ASSERT_TRUE(PumpUntil([&] { return device::FirstCallHandle == 0; }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(Armed(device::ResumeAfterCallTimer));
    EXPECT_TRUE(device::CallConnected);
    ASSERT_TRUE(modem_->Hangup(2));
    ASSERT_TRUE(PumpUntil([&] { return Armed(device::ResumeAfterCallTimer); }));
    EXPECT_FALSE(device::CallConnected);
    EXPECT_EQ(toggles_, 1);
}

TEST_F(Telephony, ResumeAfterCallOffLeavesTheMusicPaused) {
    config::ResumeAfterCall = 0;
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return toggles_ == 1; }));
    ASSERT_TRUE(modem_->Hangup(1));
    ASSERT_TRUE(PumpUntil([&] { return !device::IncomingCall; }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(Armed(device::ResumeAfterCallTimer));
    EXPECT_TRUE(paused_);
}

TEST_F(Telephony, DataCallEndingRestartsTelephonyAndForgetsTheCalls) {
    StartWithModem();
    ASSERT_TRUE(modem_->AddBearer(true));
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return device::IncomingCall; }));
    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::FirstCallHandle != 0; }));
    ASSERT_TRUE(modem_->SetBearer(false));
    ASSERT_TRUE(PumpUntil([&] { return restarts_ == 1; }));
    EXPECT_EQ(device::FirstCallHandle, 0u);
    EXPECT_FALSE(device::CallConnected);
    EXPECT_TRUE(device::PausedForCall) << "kept through the restart";
    // Telephony runs again: a new call is followed.
    ASSERT_TRUE(modem_->AddCall(3, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return device::IncomingCall; }));
}

TEST_F(Telephony, WithoutModemManagerQmvRunsOnWithoutCalls) {
    EXPECT_EQ(device::StartTelephony(u"QMV"), 0x80000043u);
    EXPECT_FALSE(device::ModemPresent);
}

TEST_F(Telephony, ModemWithoutVoiceIsNoLine) {
    ModemManager modem(system_, false);
    ASSERT_TRUE(modem.Ready());
    EXPECT_EQ(device::StartTelephony(u"QMV"), 0x80000042u);
    EXPECT_TRUE(device::ModemPresent);
}

TEST_F(Telephony, WithoutAnyBusQmvRunsOn) {
    ScopedEnvironment none("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus"));
    device::CloseBuses();
    EXPECT_EQ(device::StartTelephony(u"QMV"), 0x80000043u);
    EXPECT_EQ(device::SystemBus(), nullptr);
}

}  // namespace
}  // namespace qmv::test
