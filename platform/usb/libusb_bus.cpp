// The real USB bus through libusb: devices named by bus and port path,
// opened with interface 0 taken from its kernel driver (given back at
// close), transfers bounded by their time-outs, reads of the IN pipe that a
// close cancels, libusb's errors turned into the numbers the USB class
// prints.
#include <cstdio>
#include <libusb.h>
#include <mutex>
#include <set>

#include "libusb_calls.h"

namespace usb {

namespace {

// Sizes the port array in pathOf. libusb reports a longer chain as an error, and pathOf then gives
// that device no path.
constexpr int kMaxPortDepth = 7;

// Takes libusb's return codes as well as those statusCode and submit produce. A stall loses its
// identity here, so readPipe looks for LIBUSB_ERROR_PIPE before it converts the code.
int errorOf(int rc) {
    switch (rc) {
        case LIBUSB_SUCCESS:
            return error::none;
        case LIBUSB_ERROR_INVALID_PARAM:
            return error::invalidArgument;
        case LIBUSB_ERROR_ACCESS:
            return error::accessDenied;
        case LIBUSB_ERROR_NO_DEVICE:
            return error::disconnected;
        case LIBUSB_ERROR_NOT_FOUND:
            return error::notFound;
        case LIBUSB_ERROR_BUSY:
            return error::busy;
        case LIBUSB_ERROR_TIMEOUT:
            return error::timeout;
        case LIBUSB_ERROR_OVERFLOW:
            return error::overflow;
        case LIBUSB_ERROR_INTERRUPTED:
            return error::interrupted;
        case LIBUSB_ERROR_NO_MEM:
            return error::noMemory;
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return error::notSupported;
        default:
            return error::failed;  // I/O errors and stalls (PIPE)
    }
}

// The log level is set on the new context, so it can only follow a successful init. On failure the
// code goes back unchanged and Session decides what it means.
int initQuietly(libusb_context **ctx) {
    int rc = libusb_init(ctx);
    if (rc == LIBUSB_SUCCESS) libusb_set_option(*ctx, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE);
    return rc;
}

// "usb:<bus>-<port>.<port>..."; empty for a root hub, which belongs to its
// host controller rather than to the bus's devices.
std::string pathOf(const LibusbCalls &calls, libusb_device *device) {
    uint8_t ports[kMaxPortDepth];
    int depth = calls.get_port_numbers(device, ports, kMaxPortDepth);
    // Zero is a root hub and a negative number an error; both give an empty path, which list()
    // skips.
    if (depth <= 0) return std::string();
    std::string path = "usb:" + std::to_string(calls.get_bus_number(device)) + "-";
    // A device on port 4 of a hub that sits on port 2 of bus 1 becomes "usb:1-2.4". The path names
    // the place and not the device, so whatever is plugged in there later gets the same path.
    for (int i = 0; i < depth; ++i) path += (i ? "." : "") + std::to_string(ports[i]);
    return path;
}

bool hasHidInterface(const LibusbCalls &calls, libusb_device *device) {
    libusb_config_descriptor *config = nullptr;
    // An unconfigured device has no active configuration, so its first one is read instead. If
    // neither can be had, the device counts as not HID.
    if (calls.get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
        calls.get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS)
        return false;
    bool hid = false;
    // One HID setting on any interface is enough, so a composite device with a HID part is listed
    // as HID.
    for (int i = 0; i < config->bNumInterfaces; ++i)
        for (int a = 0; a < config->interface[i].num_altsetting; ++a)
            hid |= config->interface[i].altsetting[a].bInterfaceClass == LIBUSB_CLASS_HID;
    calls.free_config_descriptor(config);
    return hid;
}

// The calls and the context a bus and its devices share; a null context
// stands for a machine without USB (no usbfs), whose bus is empty.
struct Session {
    // A copy of the table, so the caller's may be temporary. DeviceList and LibusbDevice keep
    // references to this copy and must not outlive the session.
    LibusbCalls calls;
    libusb_context *ctx = nullptr;

    explicit Session(const LibusbCalls &table) : calls(table) {
        // Clearing ctx after a failed init keeps the destructor from calling exit and makes
        // DeviceList report no devices.
        if (calls.init(&ctx) != LIBUSB_SUCCESS) ctx = nullptr;
    }
    ~Session() {
        if (ctx) calls.exit(ctx);
    }
};

// Holds libusb's device array for one scan. The pointers from operator[] are good only while the
// list lives; an opened handle keeps its own reference to its device.
class DeviceList {
public:
    explicit DeviceList(const Session &session) : calls_(session.calls) {
        // A negative count is libusb's error code. It is kept for list() to report; loops over the
        // list then run zero times.
        count_ = session.ctx ? calls_.get_device_list(session.ctx, &list_) : 0;
    }
    ~DeviceList() {
        // The 1 also drops the reference that the list took on each device.
        if (list_) calls_.free_device_list(list_, 1);
    }
    ssize_t count() const { return count_; }
    libusb_device *operator[](ssize_t i) const { return list_[i]; }

private:
    const LibusbCalls &calls_;
    libusb_device **list_ = nullptr;
    ssize_t count_ = 0;
};

// Owns an open handle whose interface 0 is already claimed. It shares the session, so the libusb
// context stays up even if the bus object goes first. Reads may wait in one thread while another
// calls cancelReads.
class LibusbDevice : public Device {
public:
    LibusbDevice(std::shared_ptr<Session> session, libusb_device_handle *handle)
        : session_(std::move(session)), calls_(session_->calls), handle_(handle) {}
    ~LibusbDevice() override {
        // Releasing comes before closing: with auto-detach switched on in LibusbBus::open, the
        // release is what hands the interface back to the kernel driver.
        calls_.release_interface(handle_, 0);
        calls_.close(handle_);
    }

    // Reads interface 0's endpoints; false when its descriptor cannot be had.
    bool describe() {
        libusb_config_descriptor *config = nullptr;
        if (calls_.get_active_config_descriptor(calls_.get_device(handle_), &config) != LIBUSB_SUCCESS) return false;
        // Points into `config`, so the endpoint data is copied out before the descriptor is freed;
        // afterwards the pointer is only compared with null.
        const libusb_interface_descriptor *setting = nullptr;
        for (int i = 0; i < config->bNumInterfaces && !setting; ++i)
            for (int a = 0; a < config->interface[i].num_altsetting && !setting; ++a) {
                const libusb_interface_descriptor &s = config->interface[i].altsetting[a];
                if (s.bInterfaceNumber == 0 && s.bAlternateSetting == 0) setting = &s;
            }
        if (setting) {
            interfaceNumber = setting->bInterfaceNumber;
            // When several qualify, the last one wins.
            for (int e = 0; e < setting->bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor &endpoint = setting->endpoint[e];
                // The top bit of the address gives the direction: 0x81 is an IN endpoint, 0x02 an
                // OUT one. The address is stored whole, with that bit.
                if (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                    inPipe = endpoint.bEndpointAddress;
                    // The low two bits of the attributes hold the transfer type: 0x02 is bulk,
                    // 0x03 interrupt. readPipe picks its transfer type from this flag.
                    inIsBulk_ = (endpoint.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK;
                } else {
                    outPipe = endpoint.bEndpointAddress;
                }
            }
        }
        calls_.free_config_descriptor(config);
        return setting != nullptr;
    }

    int control(const Setup &setup, uint8_t *data, unsigned timeoutMs, size_t *moved) override {
        // The result is the number of data bytes moved, or a negative code. `data` must have room
        // for setup.length bytes, and moving fewer than that still counts as success.
        int n = calls_.control_transfer(handle_, setup.requestType, setup.request, setup.value, setup.index, data,
                                        setup.length, timeoutMs);
        *moved = n > 0 ? static_cast<size_t>(n) : 0;
        return n < 0 ? errorOf(n) : error::none;
    }

    // A stalled IN endpoint stays halted until the host clears it, so the
    // read after a stall clears it first. A read that timed out after bytes
    // arrived delivers them.
    int readPipe(uint8_t *data, size_t length, unsigned timeoutMs, size_t *moved) override {
        *moved = 0;
        // An IN address has its top bit set and so is never zero, which leaves zero free to mean
        // that there is no IN endpoint.
        if (!inPipe) return error::invalidArgument;
        if (inHalted_) {
            int rc = calls_.clear_halt(handle_, inPipe);
            // When clearing fails the flag stays set, so the next read tries again.
            if (rc != LIBUSB_SUCCESS) return errorOf(rc);
            inHalted_ = false;
        }
        libusb_transfer *transfer = calls_.alloc_transfer(0);
        if (!transfer) return error::noMemory;
        // The callback writes to this local variable, so the function must not return while the
        // transfer is in flight; awaitCompletion sees to that.
        int completed = 0;
        transfer->dev_handle = handle_;
        transfer->endpoint = inPipe;
        transfer->type = inIsBulk_ ? LIBUSB_TRANSFER_TYPE_BULK : LIBUSB_TRANSFER_TYPE_INTERRUPT;
        // To libusb a time-out of 0 means no limit; such a read ends with data, an error or
        // cancelReads.
        transfer->timeout = timeoutMs;
        transfer->buffer = data;
        transfer->length = static_cast<int>(length);
        transfer->user_data = &completed;
        transfer->callback = [](libusb_transfer *done) { *static_cast<int *>(done->user_data) = 1; };
        int rc = submit(transfer);
        // After a failed submit the callback will not run, so waiting for it would never end. The
        // transfer is then just freed.
        if (rc == LIBUSB_SUCCESS) {
            awaitCompletion(transfer, &completed);
            rc = statusCode(transfer);
            *moved = transfer->actual_length > 0 ? static_cast<size_t>(transfer->actual_length) : 0;
        }
        calls_.free_transfer(transfer);
        if (rc == LIBUSB_ERROR_PIPE) inHalted_ = true;
        // If 5 of 8 bytes arrived before the time-out, the caller gets success with *moved = 5;
        // with no bytes it gets error::timeout.
        if (rc == LIBUSB_ERROR_TIMEOUT && *moved) return error::none;
        return errorOf(rc);
    }

    // Does not wait for the reads: each ends in its own thread as interrupted. closing_ is never
    // reset, so later reads on this device are refused as well.
    void cancelReads() override {
        std::lock_guard<std::mutex> lock(readsMutex_);
        closing_ = true;
        // The pointers are valid under the lock, because awaitCompletion removes a transfer from
        // the set before readPipe frees it.
        for (libusb_transfer *transfer : reads_) calls_.cancel_transfer(transfer);
    }

private:
    int submit(libusb_transfer *transfer) {
        // One lock covers the test, the submit and the insert. cancelReads therefore either finds
        // the transfer in the set or has set closing_ before the test; a read cannot slip in
        // between and wait uncancelled.
        std::lock_guard<std::mutex> lock(readsMutex_);
        if (closing_) return LIBUSB_ERROR_INTERRUPTED;
        int rc = calls_.submit_transfer(transfer);
        if (rc == LIBUSB_SUCCESS) reads_.insert(transfer);
        return rc;
    }

    // The transfer stays submitted, so its buffer in use, until its callback
    // ran: when event handling fails the transfer is cancelled and the
    // cancellation waited for, as libusb's own synchronous calls do.
    void awaitCompletion(libusb_transfer *transfer, int *completed) {
        while (!*completed) {
            // One second limits a single round, not the read. A round without events returns 0 and
            // the loop goes on until the transfer's own time-out or a cancel completes it.
            timeval wait = {1, 0};
            // Passing `completed` matters when another thread handles the events and runs this
            // transfer's callback: libusb then returns instead of waiting for an event that has
            // already been handled.
            int rc = calls_.handle_events_timeout_completed(session_->ctx, &wait, completed);
            if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED) calls_.cancel_transfer(transfer);
        }
        std::lock_guard<std::mutex> lock(readsMutex_);
        reads_.erase(transfer);
    }

    // A cancelled read is an interrupted one: only a close cancels.
    static int statusCode(const libusb_transfer *transfer) {
        // Puts the outcome into the same codes that submit returns, so readPipe can treat both
        // alike. A general transfer error becomes LIBUSB_ERROR_IO and reaches the caller as
        // error::failed.
        switch (transfer->status) {
            case LIBUSB_TRANSFER_COMPLETED:
                return LIBUSB_SUCCESS;
            case LIBUSB_TRANSFER_TIMED_OUT:
                return LIBUSB_ERROR_TIMEOUT;
            case LIBUSB_TRANSFER_STALL:
                return LIBUSB_ERROR_PIPE;
            case LIBUSB_TRANSFER_NO_DEVICE:
                return LIBUSB_ERROR_NO_DEVICE;
            case LIBUSB_TRANSFER_OVERFLOW:
                return LIBUSB_ERROR_OVERFLOW;
            case LIBUSB_TRANSFER_CANCELLED:
                return LIBUSB_ERROR_INTERRUPTED;
            default:
                return LIBUSB_ERROR_IO;
        }
    }

    // Must stay declared before calls_, which is initialised from it.
    std::shared_ptr<Session> session_;
    const LibusbCalls &calls_;
    libusb_device_handle *handle_;
    bool inIsBulk_ = false;
    bool inHalted_ = false;
    std::mutex readsMutex_;
    std::set<libusb_transfer *> reads_;  // submitted and not yet completed
    bool closing_ = false;
};

class LibusbBus : public Bus {
public:
    explicit LibusbBus(const LibusbCalls &calls) : session_(std::make_shared<Session>(calls)) {}

    // Builds the list anew on each call. A device without a path or a readable descriptor is left
    // out, and the others are still listed.
    int list(std::vector<BusDevice> *devices) override {
        const LibusbCalls &calls = session_->calls;
        devices->clear();
        DeviceList all(*session_);
        if (all.count() < 0) return errorOf(static_cast<int>(all.count()));
        for (ssize_t i = 0; i < all.count(); ++i) {
            libusb_device_descriptor descriptor;
            std::string path = pathOf(calls, all[i]);
            if (path.empty() || calls.get_device_descriptor(all[i], &descriptor) != LIBUSB_SUCCESS) continue;
            char id[64];
            // Vendor 0x1234, product 0x00AB and revision 0x0100 give
            // USB\VID_1234&PID_00AB&REV_0100. The values are 16 bits wide, so the id is always 30
            // characters and fits the buffer.
            std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X&REV_%04X", descriptor.idVendor, descriptor.idProduct,
                          descriptor.bcdDevice);
            devices->push_back(BusDevice{id, hasHidInterface(calls, all[i]) ? "HIDClass" : "USB", path});
        }
        return error::none;
    }

    // Finds the device by path in a fresh scan, opens it, claims interface 0 and reads its
    // endpoints. failedStep is set to the open step at the start, so it says something only when
    // the result is an error.
    int open(const std::string &path, std::unique_ptr<Device> *device, OpenStep *failedStep) override {
        const LibusbCalls &calls = session_->calls;
        *failedStep = OpenStep::open;
        DeviceList all(*session_);
        libusb_device_handle *handle = nullptr;
        // Stays in place when no path matches, so an unknown path or an empty bus answers
        // error::notFound.
        int rc = LIBUSB_ERROR_NOT_FOUND;
        for (ssize_t i = 0; i < all.count(); ++i)
            if (pathOf(calls, all[i]) == path) {
                rc = calls.open(all[i], &handle);
                break;
            }
        if (rc != LIBUSB_SUCCESS) return errorOf(rc);
        // The kernel's HID driver holds interface 0; libusb gives it back at release.
        calls.set_auto_detach_kernel_driver(handle, 1);
        rc = calls.claim_interface(handle, 0);
        if (rc != LIBUSB_SUCCESS) {
            *failedStep = OpenStep::claim;
            // No LibusbDevice owns the handle yet, so it is closed by hand. Once the device object
            // below exists, its destructor releases and closes, also when describe() fails.
            calls.close(handle);
            return errorOf(rc);
        }
        auto opened = std::make_unique<LibusbDevice>(session_, handle);
        if (!opened->describe()) {
            *failedStep = OpenStep::describe;
            return error::notFound;
        }
        *device = std::move(opened);
        return error::none;
    }

private:
    std::shared_ptr<Session> session_;
};

}  // namespace

const LibusbCalls &realLibusbCalls() {
    // The entries are matched to the fields of LibusbCalls by position, so both orders must change
    // together. Neighbours such as claim_interface and release_interface have the same type, and
    // the compiler would accept them swapped.
    static const LibusbCalls calls = {
        initQuietly,
        libusb_exit,
        libusb_get_device_list,
        libusb_free_device_list,
        libusb_get_device_descriptor,
        libusb_get_active_config_descriptor,
        libusb_get_config_descriptor,
        libusb_free_config_descriptor,
        libusb_get_bus_number,
        libusb_get_port_numbers,
        libusb_open,
        libusb_close,
        libusb_get_device,
        libusb_set_auto_detach_kernel_driver,
        libusb_claim_interface,
        libusb_release_interface,
        libusb_control_transfer,
        libusb_clear_halt,
        libusb_alloc_transfer,
        libusb_free_transfer,
        libusb_submit_transfer,
        libusb_cancel_transfer,
        libusb_handle_events_timeout_completed,
    };
    return calls;
}

// A failed libusb init is not reported here: the bus is still made and lists no devices.
std::shared_ptr<Bus> makeLibusbBus(const LibusbCalls &calls) { return std::make_shared<LibusbBus>(calls); }

std::shared_ptr<Bus> makeLibusbBus() { return makeLibusbBus(realLibusbCalls()); }

}  // namespace usb
