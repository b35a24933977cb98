#pragma once
// One-room hospitality requests, run in-process with module id 1077 and server number 0.
#include <cstdint>
#include <string>

namespace ROOMSEED {

// False when the room is not a room mailbox or the check-in failed. A successful check-in
// with dnd on is followed by a do-not-disturb update.
bool SendCheckIn(const std::string& room, const std::string& firstName, const std::string& lastName,
                 bool vip, bool dnd, bool setGuestId, bool setDepartureDate, int32_t textCount,
                 const std::string& group, bool setArrivalDate, int32_t language);
void SendCheckOut(const std::string& room, const std::string& guestId);
void SendMaidStatus(const std::string& room, int32_t code);
void SetTextMessageCount(const std::string& room, int32_t count);
// callId: the stored call's "eventtime" (12 digits, year to minute).
void SendWakeupCancel(const std::string& room, const std::string& callId);

// The same requests telling why they failed: false with the reason in failure (the command's
// result text, or why the room mailbox could not be used); true with failure empty otherwise.
// SendCheckOut of a room that is no room mailbox sends nothing and is no failure.
bool SendCheckIn(const std::string& room, const std::string& firstName, const std::string& lastName,
                 bool vip, bool dnd, bool setGuestId, bool setDepartureDate, int32_t textCount,
                 const std::string& group, bool setArrivalDate, int32_t language, std::string& failure);
bool SendCheckOut(const std::string& room, const std::string& guestId, std::string& failure);
bool SendMaidStatus(const std::string& room, int32_t code, std::string& failure);
bool SetTextMessageCount(const std::string& room, int32_t count, std::string& failure);
bool SendWakeupCancel(const std::string& room, const std::string& callId, std::string& failure);
// A wake-up call for the 12-digit time (year to minute) booked under the name.
bool SendWakeupSet(const std::string& room, bool recurs, const std::string& name, const std::string& time12,
                   std::string& failure);

}  // namespace ROOMSEED
