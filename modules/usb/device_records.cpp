// The table of opened devices, by opaque id: what a script holds in
// devHandle is an id, never an address, so a forged or stale value finds
// nothing instead of memory. And the count of reads each one has going.
#include <map>
#include <mutex>

#include "usb_module.h"

namespace usb_module {

namespace {

std::mutex guard;
std::map<uint64_t, std::shared_ptr<DeviceRecord>> records;
uint64_t nextId = 1;

}  // namespace

uint64_t addRecord(std::shared_ptr<DeviceRecord> record) {
    std::lock_guard<std::mutex> lock(guard);
    uint64_t id = nextId++;
    records.emplace(id, std::move(record));
    return id;
}

std::shared_ptr<DeviceRecord> findRecord(uint64_t id) {
    std::lock_guard<std::mutex> lock(guard);
    auto found = records.find(id);
    return found == records.end() ? nullptr : found->second;
}

std::shared_ptr<DeviceRecord> takeRecord(uint64_t id) {
    std::lock_guard<std::mutex> lock(guard);
    auto found = records.find(id);
    if (found == records.end()) return nullptr;
    std::shared_ptr<DeviceRecord> record = std::move(found->second);
    records.erase(found);
    return record;
}

void ActiveReads::enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
}

void ActiveReads::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--count_ == 0) ended_.notify_all();
}

void ActiveReads::waitUntilNone() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return count_ == 0; });
}

}  // namespace usb_module
