#pragma once

#include "platform/ble.h"

#include <functional>
#include <memory>

namespace trovane {

// Bluetooth radios for looking at the Bluetooth scanner page on a computer without an
// adapter (screenshots, reviews): nearby devices that are made up, heard as soon as a
// scan starts. Their addresses are loopback ones, so picking one sends nothing away.
// The program uses them only when TROVANE_DEMO_BLUETOOTH=1 is in its environment.
struct DemoBluetooth
{
    static bool requested();
    static std::unique_ptr<BlePeripheral> makePeripheral();
    static std::unique_ptr<BleCentral> makeCentral();
};

} // namespace trovane
