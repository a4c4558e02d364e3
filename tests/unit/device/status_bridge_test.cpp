/*
 * Checks how the phone status shown on screen follows ModemManager, BlueZ and NetworkManager, each
 * played by a mock on the system bus. StartStatusBridge, ReadPhoneStatus and ReadOperatorText fill
 * the status from what the services hold at that time; later changes arrive as numbered phone
 * messages that OnPhoneStateMessage turns into slots, signal bars and system codes. Tests
 * therefore start their mocks before the bridge and pump messages before they look at a change.
 * The status lives in globals, which the fixture clears before and after each test.
 */
#include <cstring>

#include "config/language.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "platform/text.h"
#include "screens/layout.h"
#include "unit/device/device_fixture.h"

namespace qmv::test {
namespace {

using platform::BusValue;

constexpr const char* MmRoot = "/org/freedesktop/ModemManager1";
// The same path serves to create the modem object and to announce its changes later, so the two
// must agree.
constexpr const char* ModemPath = "/org/freedesktop/ModemManager1/Modem/0";
constexpr const char* ModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr const char* GppInterface = "org.freedesktop.ModemManager1.Modem.Modem3gpp";
constexpr const char* NmPath = "/org/freedesktop/NetworkManager";
constexpr const char* NmInterface = "org.freedesktop.NetworkManager";
// BlueZ forms this path from the adapter and the device address with colons turned into
// underscores, so it has to match the hci0 and 00:11:22:33:44:55 given to AddDevice.
constexpr const char* HeadphonesPath = "/org/bluez/hci0/dev_00_11_22_33_44_55";

class StatusBridge : public DeviceOnBus {
protected:
    void SetUp() override {
        DeviceOnBus::SetUp();
        // The operator's name is kept as a picture as well as text, so the main screen needs its
        // buffer before ReadOperatorText runs.
        ASSERT_TRUE(graphics::AllocateBackBuffer(graphics::MainScreen, 240, 320));
        // The slots outlive a test, and a value left over from the one before would let a check
        // pass although nothing had set it.
        for (auto& slot : device::StatusSlots) slot = 0;
        device::CellSystemCode = 0;
        device::SignalBars = 0;
        // The two words are set here instead of being loaded with a language, so the expected
        // texts do not depend on one.
        config::NoServiceWord = u"No Service";
        config::FlightModeWord = u"Flight Mode";
    }
    void TearDown() override {
        DeviceOnBus::TearDown();
        for (auto& slot : device::StatusSlots) slot = 0;
        device::CellSystemCode = 0;
        device::SignalBars = 0;
        device::OperatorText.clear();
        // The picture goes before the display is closed, the reverse of the order in which they
        // came to be.
        graphics::DestroySurface(device::OperatorTextPicture);
        graphics::CloseDisplay(graphics::MainScreen);
    }

    // A ModemManager with one modem registered (or not) on a network.
    std::unique_ptr<DbusMock> StartModem(uint32_t registration, const std::string& name, uint32_t quality,
                                         uint32_t access) {
        auto mock = std::make_unique<DbusMock>(system_, true, "org.freedesktop.ModemManager1", MmRoot,
                                               "org.freedesktop.ModemManager1", true);
        // EXPECT is used in this helper because googletest's ASSERT macros need a function that
        // returns void. A failure is recorded and the mock is still returned.
        EXPECT_TRUE(mock->Running());
        // AddObject creates the object with a single interface, so the network registration is
        // added by the call after it. Power state 3 is ModemManager's value for full power, and
        // the boolean beside the quality marks the reading as recent.
        EXPECT_TRUE(mock->Mock(MmRoot, "AddObject",
                               {BusValue::String(ModemPath), BusValue::String(ModemInterface),
                                BusValue::StringVariantMap(
                                    {{"PowerState", BusValue::UInt32(3)},
                                     {"SignalQuality", BusValue::Struct({BusValue::UInt32(quality), BusValue::Boolean(true)})},
                                     {"AccessTechnologies", BusValue::UInt32(access)}}),
                                BusValue::Array("(ssss)", {})})
                        .ok);
        // Needs the modem object from above. The registration state and the operator's name belong
        // to the 3GPP interface, not to the modem's own.
        EXPECT_TRUE(mock->Mock(ModemPath, "AddProperties",
                               {BusValue::String(GppInterface),
                                BusValue::StringVariantMap({{"RegistrationState", BusValue::UInt32(registration)},
                                                            {"OperatorName", BusValue::String(name)}})})
                        .ok);
        return mock;
    }

    std::unique_ptr<DbusMock> StartBlueZWithHeadphones() {
        auto mock = std::make_unique<DbusMock>(system_, true, "bluez5");
        EXPECT_TRUE(mock->Running());
        EXPECT_TRUE(system_.Control()
                        .Call("org.bluez", "/", "org.bluez.Mock", "AddAdapter",
                              {BusValue::String("hci0"), BusValue::String("phone")})
                        .ok);
        // The adapter must exist before a device can be added to it.
        EXPECT_TRUE(system_.Control()
                        .Call("org.bluez", "/", "org.bluez.Mock", "AddDevice",
                              {BusValue::String("hci0"), BusValue::String("00:11:22:33:44:55"),
                               BusValue::String("Headphones")})
                        .ok);
        // This is the Bluetooth standard's id for an audio sink. The device is known from here on
        // but not connected; tests call Connect for that.
        EXPECT_TRUE(mock->SetAndAnnounce(
            HeadphonesPath, "org.bluez.Device1", "UUIDs",
            BusValue::Array("s", {BusValue::String("0000110b-0000-1000-8000-00805f9b34fb")})));
        return mock;
    }

    // As BlueZ does when the link comes and goes: the property changes and is announced.
    bool Connect(bool on) {
        return system_.Control().SetProperty("org.bluez", HeadphonesPath, "org.bluez.Device1", "Connected",
                                             BusValue::Boolean(on));
    }

    uint32_t StoredNumber(std::u16string_view key, std::u16string_view name) {
        platform::RegistryKey k = platform::OpenRegistryKey(platform::Hive::LocalMachine, key, false);
        uint32_t v = 0;
        // The size check keeps the copy within the stored data and leaves v at 0 otherwise.
        if (auto value = platform::QueryRegistryValue(k, name); value && value->data.size() == 4)
            std::memcpy(&v, value->data.data(), 4);
        platform::CloseRegistryKey(k);
        return v;
    }

    // Searches everything the fixture has recorded since the test began, so it tells whether a
    // message came at all, not when or how often.
    bool Posted(uint32_t message) {
        for (const PhoneMessage& m : phoneMessages_)
            if (m.message == message) return true;
        return false;
    }
};

TEST(CellSystemCodeOf, Table) {
    struct Case {
        uint32_t access;
        uint8_t code;
    };
    // ModemManager reports the access technologies as a bit mask. Several bits can map to one
    // code, as 0x40 and 0x100 both give 4, and when more than one is set the most advanced wins:
    // 0x4000 | 0x20 gives 6 for the first, not 3 for the second.
    for (auto [access, code] : {Case{0, 0}, {0x2, 1}, {0x8, 1}, {0x10, 2}, {0x20, 3}, {0x40, 4}, {0x100, 4},
                                {0x200, 5}, {0x4000, 6}, {0x8000, 7}, {0x4000 | 0x20, 6}})
        EXPECT_EQ(device::CellSystemCodeOf(access), code) << access;
}

TEST_F(StatusBridge, StartFillsTheStatusFromTheServices) {
    DbusMock nm(system_, true, "networkmanager");
    auto bluez = StartBlueZWithHeadphones();
    // Connected before the bridge starts, so the symbol has to come from reading the present state
    // and not from an announced change.
    ASSERT_TRUE(Connect(true));
    // Registration 1 means registered on the home network.
    auto modem = StartModem(1, "Telekom.de", 80, 0x4000);
    ASSERT_TRUE(nm.Running());

    // The calls build on one another: the bridge finds the services, then the status is read, then
    // the operator's text is made from it.
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    device::ReadOperatorText();
    EXPECT_EQ(device::StatusSlots[1], 4) << "Bluetooth powered";
    EXPECT_EQ(device::StatusSlots[2], 5) << "Wi-Fi powered";
    EXPECT_EQ(device::StatusSlots[3], 6) << "Bluetooth audio connected";
    EXPECT_EQ(device::StatusSlots[4], 7) << "connected";
    EXPECT_EQ(device::CellSystemCode, 6) << "LTE";
    // The quality in percent is scaled to a byte before it is stored: 80 * 255 / 100 = 204.
    EXPECT_EQ(StoredNumber(u"System\\State\\Phone", u"Signal Strength Raw"), 80u * 255 / 100);
    // 10 characters with a data system shown: the first 7 and "...".
    EXPECT_EQ(platform::ToUtf8(device::OperatorText), "Telekom...");
    // The text starts further right than the 1 unit used without a signal, which leaves room for
    // the bars before it.
    EXPECT_EQ(device::OperatorTextX, screens::Units(22));
    EXPECT_FALSE(device::NoModem);
}

TEST_F(StatusBridge, ModemWithoutNetworkShowsNoService) {
    // Registration 0 is a modem that is neither registered nor searching. It has no name to show,
    // so the configured words take its place.
    auto modem = StartModem(0, "", 0, 0);
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    device::ReadOperatorText();
    EXPECT_EQ(platform::ToUtf8(device::OperatorText), "No Service");
    EXPECT_EQ(device::OperatorTextX, screens::Units(1));
}

TEST_F(StatusBridge, NoModemLeavesTheOperatorOut) {
    // NetworkManager runs, so the missing modem is the sole reason for the empty text. Unlike a
    // modem without network, no modem shows no words at all.
    DbusMock nm(system_, true, "networkmanager");
    ASSERT_TRUE(nm.Running());
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    device::ReadOperatorText();
    EXPECT_TRUE(device::NoModem);
    EXPECT_TRUE(device::OperatorText.empty());
    EXPECT_EQ(device::OperatorTextX, screens::Units(1)) << "no signal bars";
    // With no text there must be no picture either, or the last name would stay on screen.
    EXPECT_EQ(device::OperatorTextPicture.width, 0);
}

TEST_F(StatusBridge, ChangesArriveAsTheRelayedMessages) {
    DbusMock nm(system_, true, "networkmanager");
    auto modem = StartModem(1, "Telekom", 40, 0x20);
    ASSERT_TRUE(nm.Running());
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    device::ReadOperatorText();
    ASSERT_EQ(device::StatusSlots[2], 5);

    ASSERT_TRUE(modem->SetAndAnnounce(ModemPath, ModemInterface, "SignalQuality",
                                      BusValue::Struct({BusValue::UInt32(100), BusValue::Boolean(true)})));
    // Each change is awaited before the next one is made, so that it is seen to arrive by itself.
    // Full quality gives 100 * 255 / 100 = 255, and 255 / 17 = 15 bars.
    EXPECT_TRUE(PumpUntil([&] { return device::SignalBars == 15; }));
    ASSERT_TRUE(modem->SetAndAnnounce(ModemPath, GppInterface, "OperatorName", BusValue::String("Vodafone")));
    EXPECT_TRUE(PumpUntil([&] { return device::OperatorText == u"Vodafone"; }));
    ASSERT_TRUE(modem->SetAndAnnounce(ModemPath, ModemInterface, "AccessTechnologies", BusValue::UInt32(0x8000)));
    EXPECT_TRUE(PumpUntil([&] { return device::CellSystemCode == 7; }));
    // Power state 2 is ModemManager's low power mode. The operator's name is still set on the
    // modem, so the words for flight mode have to take precedence over it.
    ASSERT_TRUE(modem->SetAndAnnounce(ModemPath, ModemInterface, "PowerState", BusValue::UInt32(2)));
    EXPECT_TRUE(PumpUntil([&] { return device::OperatorText == u"Flight Mode"; }));

    ASSERT_TRUE(nm.Mock(NmPath, "SetProperty",
                        {BusValue::String(NmPath), BusValue::String(NmInterface), BusValue::String("WirelessEnabled"),
                         BusValue::Variant(BusValue::Boolean(false))})
                    .ok);
    EXPECT_TRUE(PumpUntil([&] { return device::StatusSlots[2] == 0; }));
    ASSERT_TRUE(nm.Mock(NmPath, "SetGlobalConnectionState", {BusValue::UInt32(20)}).ok);  // disconnected
    EXPECT_TRUE(PumpUntil([&] { return device::StatusSlots[4] == 0; }));
    // The connection change must have come as a message. The headset's message must not have,
    // because a headset that seems to vanish would pause the music.
    EXPECT_TRUE(Posted(32812));
    EXPECT_FALSE(Posted(32820)) << "no headset change, no pause";
    EXPECT_EQ(toggles_, 0);
}

TEST_F(StatusBridge, LosingTheBluetoothHeadsetPauses) {
    auto bluez = StartBlueZWithHeadphones();
    ASSERT_TRUE(Connect(true));
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    ASSERT_EQ(device::StatusSlots[3], 6);
    ASSERT_TRUE(Connect(false));
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 0; }));
    // The fixture counts switches between playing and paused. One switch while music plays is a
    // pause.
    EXPECT_EQ(toggles_, 1);
    EXPECT_TRUE(paused_);

    // Connected again and lost again while paused: only the symbol goes.
    ASSERT_TRUE(Connect(true));
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 6; }));
    ASSERT_TRUE(Connect(false));
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 0; }));
    // Pausing works by toggling, so a second toggle here would start the music through the speaker
    // instead of keeping it quiet.
    EXPECT_EQ(toggles_, 1);
}

TEST_F(StatusBridge, RelayedMessagesTable) {
    struct Case {
        uint32_t message;
        uintptr_t parameter;
        int slot;
        uint8_t value;
    };
    // Each row gives a message, its parameter, the slot it writes and the value left there. The
    // parameters do not follow one scheme: 1 turns slot 1 on and 2 clears it, while for slot 2 it
    // is the other way round.
    const Case cases[] = {
        {32799, 0x01, 1, 4}, {32799, 0x02, 1, 0}, {32800, 0x02, 2, 5}, {32800, 0x01, 2, 0},
        {32807, 1, 3, 6},    {32812, 3, 4, 7},    {32812, 0, 4, 0},    {32820, 0x04, 3, 6},
    };
    for (const Case& c : cases) {
        // The handler is called directly, with neither mocks nor the bridge running, so the table
        // tests the meaning of the messages alone.
        device::OnPhoneStateMessage(c.message, c.parameter);
        EXPECT_EQ(device::StatusSlots[c.slot], c.value) << c.message << " " << c.parameter;
    }
    // The byte is divided into steps of 17, so 255 gives 15. Below, 0x1FF is 511 and would give 30
    // if the higher bits were not dropped first.
    device::OnPhoneStateMessage(32778, 255);
    EXPECT_EQ(device::SignalBars, 15);
    device::OnPhoneStateMessage(32778, 0x1FF);
    EXPECT_EQ(device::SignalBars, 15) << "only the low byte";
    device::OnPhoneStateMessage(32834, 3);
    EXPECT_EQ(device::CellSystemCode, 3);
    // The wired headset pulled while playing pauses; while paused it only clears the symbol.
    device::OnPhoneStateMessage(32807, 0);
    EXPECT_EQ(device::StatusSlots[3], 0);
    EXPECT_EQ(toggles_, 1);
    device::OnPhoneStateMessage(32807, 1);
    device::OnPhoneStateMessage(32807, 0);
    EXPECT_EQ(toggles_, 1);
}

}  // namespace
}  // namespace qmv::test
