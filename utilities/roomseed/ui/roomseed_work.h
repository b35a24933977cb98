#pragma once
// What the main dialog runs: the operations of its buttons and timers, the HTTP listener's thread
// body and the service check. Each defaults to the real one; tests may replace any of them.
#include "alerts.h"
#include "bulk_ops.h"
#include "occupancy.h"
#include "operation_host.h"
#include "rest_server.h"
#include "room_creation.h"

#include <chrono>
#include <cstdint>
#include <functional>

struct RoomseedWork {
    using Operation = std::function<ROOMSEED::RunEnd(ROOMSEED::OperationHost&)>;

    std::function<ROOMSEED::RunEnd(ROOMSEED::OperationHost&, ROOMSEED::OccupancyPass,
                                   const ROOMSEED::OccupancyChoices&, const std::function<void()>&)>
        occupancy = ROOMSEED::RandomizeOccupancy;
    std::function<ROOMSEED::RunEnd(ROOMSEED::OperationHost&, bool)> maidStatus = ROOMSEED::RandomizeMaidStatus;
    Operation messages = ROOMSEED::PostRandomMessages;
    Operation textMessages = ROOMSEED::PostRandomTextMessages;
    Operation inventory = ROOMSEED::PostRandomInventory;
    Operation wakeups = ROOMSEED::RandomizeWakeupCalls;
    Operation checkInAll = ROOMSEED::CheckInAll;
    Operation checkOutAll = ROOMSEED::CheckOutAll;
    Operation cancelAllWakeups = ROOMSEED::CancelAllWakeups;
    Operation alerts = ROOMSEED::PostRandomAlerts;
    std::function<ROOMSEED::RunEnd(ROOMSEED::OperationHost&, const ROOMSEED::CreateRoomsInput&)> createRooms =
        ROOMSEED::CreateRooms;

    // The HTTP listener's thread body; it returns once the event "ROOMSEEDSERVER_SHUTDOWN" is pulsed.
    std::function<void(int32_t)> listener = ROOMSEED::RunRestServer;
    // Ends this process's listeners at close, without touching other processes' listeners.
    std::function<void()> stopListeners = [] { ROOMSEED::StopRestServers(); };
    // Whether the product's service "corvel" runs (empty: the real check).
    std::function<bool()> serviceRunning;
    // How long Restart waits for the old listener to stop before it starts the new one.
    std::chrono::milliseconds restartPause{3000};
};
