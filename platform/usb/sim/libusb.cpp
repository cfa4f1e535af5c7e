// The simulated bus behind the libusb table, so that the libusb back end's
// own code (its error mapping, the halt clearing, the claim) runs against the
// simulated UPS, and the simulator's "fail" lines reach each of its error
// paths. libusb's opaque types stand for records of this file.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <strings.h>

#include "platform/usb/libusb_calls.h"

namespace usb {

namespace {

std::mutex guard;
std::shared_ptr<SimBus> simulated;

std::shared_ptr<SimBus> bus() {
    std::lock_guard<std::mutex> lock(guard);
    return simulated;
}

const struct {
    const char *name;
    int code;
} kFailures[] = {
    {"timeout", LIBUSB_ERROR_TIMEOUT}, {"pipe", LIBUSB_ERROR_PIPE},         {"no_device", LIBUSB_ERROR_NO_DEVICE},
    {"busy", LIBUSB_ERROR_BUSY},       {"access", LIBUSB_ERROR_ACCESS},     {"overflow", LIBUSB_ERROR_OVERFLOW},
    {"io", LIBUSB_ERROR_IO},
};

// The failure a "fail" line set for this call, as a libusb code; 0 for none.
int injected(const char *call) {
    std::shared_ptr<SimBus> sim = bus();
    return sim ? libusbErrorNamed(sim->takeFailure(call)) : 0;
}

// The simulator's error numbers as libusb would have reported them.
int libusbCodeOf(int simError) {
    switch (simError) {
        case error::none:
            return LIBUSB_SUCCESS;
        case error::failed:
            return LIBUSB_ERROR_PIPE;
        case error::timeout:
            return LIBUSB_ERROR_TIMEOUT;
        case error::disconnected:
        case error::notFound:
            return LIBUSB_ERROR_NO_DEVICE;
        case error::busy:
            return LIBUSB_ERROR_BUSY;
        case error::overflow:
            return LIBUSB_ERROR_OVERFLOW;
        case error::interrupted:
            return LIBUSB_ERROR_INTERRUPTED;
        default:
            return LIBUSB_ERROR_IO;
    }
}

struct SimUsbDevice {
    std::string path;  // the simulator's, "sim-usb:<n>"
    uint8_t port = 0;
    libusb_device_descriptor descriptor{};
    bool hid = false;
};

struct SimUsbHandle {
    SimUsbDevice device;
    std::unique_ptr<Device> opened;  // while interface 0 is claimed
};

SimUsbDevice *deviceOf(libusb_device *dev) { return reinterpret_cast<SimUsbDevice *>(dev); }
SimUsbHandle *handleOf(libusb_device_handle *handle) { return reinterpret_cast<SimUsbHandle *>(handle); }

// The 16-bit hex number after marker in a hardware id; false without it.
bool idField(const std::string &id, const char *marker, uint16_t *value) {
    size_t at = id.find(marker);
    if (at == std::string::npos) return false;
    *value = static_cast<uint16_t>(std::strtoul(id.c_str() + at + std::strlen(marker), nullptr, 16));
    return true;
}

// A listed simulated device as libusb describes it; false when its hardware
// id has no vendor and product, which no USB device lacks.
bool describe(const BusDevice &listed, SimUsbDevice *device) {
    libusb_device_descriptor &d = device->descriptor;
    d.bLength = LIBUSB_DT_DEVICE_SIZE;
    d.bDescriptorType = LIBUSB_DT_DEVICE;
    d.bNumConfigurations = 1;
    if (!idField(listed.hardwareId, "VID_", &d.idVendor) || !idField(listed.hardwareId, "PID_", &d.idProduct))
        return false;
    idField(listed.hardwareId, "REV_", &d.bcdDevice);
    device->path = listed.path;
    device->port = static_cast<uint8_t>(std::atoi(listed.path.c_str() + listed.path.find(':') + 1) + 1);
    device->hid = strcasecmp(listed.setupClass.c_str(), "HIDClass") == 0;
    return true;
}

int init(libusb_context **ctx) {
    static int token;
    *ctx = reinterpret_cast<libusb_context *>(&token);
    return LIBUSB_SUCCESS;
}

void exitContext(libusb_context *) {}

ssize_t getDeviceList(libusb_context *, libusb_device ***list) {
    std::vector<BusDevice> listed;
    std::shared_ptr<SimBus> sim = bus();
    if (sim) sim->list(&listed);
    auto *out = new libusb_device *[listed.size() + 1]();
    ssize_t count = 0;
    for (const BusDevice &entry : listed) {
        auto *device = new SimUsbDevice;
        if (describe(entry, device))
            out[count++] = reinterpret_cast<libusb_device *>(device);
        else
            delete device;
    }
    *list = out;
    return count;
}

void freeDeviceList(libusb_device **list, int) {
    for (libusb_device **at = list; *at; ++at) delete deviceOf(*at);
    delete[] list;
}

int getDeviceDescriptor(libusb_device *dev, libusb_device_descriptor *descriptor) {
    *descriptor = deviceOf(dev)->descriptor;
    return LIBUSB_SUCCESS;
}

// Interface 0 with one interrupt IN endpoint, of the HID class for a device
// listed as one.
struct ConfigBlock {
    libusb_config_descriptor config{};
    libusb_interface interface{};
    libusb_interface_descriptor setting{};
    libusb_endpoint_descriptor endpoint{};
};

int getConfigDescriptor(libusb_device *dev, uint8_t, libusb_config_descriptor **config) {
    auto *block = new ConfigBlock;
    block->endpoint.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    block->endpoint.bDescriptorType = LIBUSB_DT_ENDPOINT;
    block->endpoint.bEndpointAddress = 0x81;
    block->endpoint.bmAttributes = LIBUSB_TRANSFER_TYPE_INTERRUPT;
    block->endpoint.wMaxPacketSize = 64;
    block->setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
    block->setting.bDescriptorType = LIBUSB_DT_INTERFACE;
    block->setting.bNumEndpoints = 1;
    block->setting.bInterfaceClass = deviceOf(dev)->hid ? LIBUSB_CLASS_HID : LIBUSB_CLASS_VENDOR_SPEC;
    block->setting.endpoint = &block->endpoint;
    block->interface.altsetting = &block->setting;
    block->interface.num_altsetting = 1;
    block->config.bLength = LIBUSB_DT_CONFIG_SIZE;
    block->config.bDescriptorType = LIBUSB_DT_CONFIG;
    block->config.bNumInterfaces = 1;
    block->config.bConfigurationValue = 1;
    block->config.interface = &block->interface;
    *config = &block->config;
    return LIBUSB_SUCCESS;
}

int getActiveConfigDescriptor(libusb_device *dev, libusb_config_descriptor **config) {
    return getConfigDescriptor(dev, 0, config);
}

void freeConfigDescriptor(libusb_config_descriptor *config) { delete reinterpret_cast<ConfigBlock *>(config); }

uint8_t getBusNumber(libusb_device *) { return 1; }

int getPortNumbers(libusb_device *dev, uint8_t *ports, int length) {
    if (length < 1) return LIBUSB_ERROR_OVERFLOW;
    ports[0] = deviceOf(dev)->port;
    return 1;
}

int openDevice(libusb_device *dev, libusb_device_handle **handle) {
    if (int failure = injected("open")) return failure;
    auto *opened = new SimUsbHandle;
    opened->device = *deviceOf(dev);
    *handle = reinterpret_cast<libusb_device_handle *>(opened);
    return LIBUSB_SUCCESS;
}

void closeDevice(libusb_device_handle *handle) { delete handleOf(handle); }

libusb_device *getDevice(libusb_device_handle *handle) {
    return reinterpret_cast<libusb_device *>(&handleOf(handle)->device);
}

int setAutoDetach(libusb_device_handle *, int) { return LIBUSB_SUCCESS; }

int claimInterface(libusb_device_handle *handle, int number) {
    if (int failure = injected("claim")) return failure;
    std::shared_ptr<SimBus> sim = bus();
    if (number != 0) return LIBUSB_ERROR_NOT_FOUND;
    if (!sim) return LIBUSB_ERROR_NO_DEVICE;
    OpenStep step;
    return libusbCodeOf(sim->open(handleOf(handle)->device.path, &handleOf(handle)->opened, &step));
}

int releaseInterface(libusb_device_handle *handle, int) {
    handleOf(handle)->opened.reset();
    return LIBUSB_SUCCESS;
}

int controlTransfer(libusb_device_handle *handle, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                    unsigned char *data, uint16_t length, unsigned timeout) {
    if (int failure = injected("control")) return failure;
    Device *opened = handleOf(handle)->opened.get();
    if (!opened) return LIBUSB_ERROR_NO_DEVICE;
    Setup setup;
    setup.requestType = requestType;
    setup.request = request;
    setup.value = value;
    setup.index = index;
    setup.length = length;
    size_t moved = 0;
    int rc = opened->control(setup, data, timeout, &moved);
    return rc ? libusbCodeOf(rc) : static_cast<int>(moved);
}

// --- Asynchronous transfers of the IN pipe ----------------------------------
// A submitted transfer is run by a thread of its own, as the host controller
// would run it; its callback is called from the event handling of a thread
// that waits for it, as libusb calls it.

struct Submitted {
    libusb_transfer *transfer;
    std::thread runner;
    bool done = false;
};

std::mutex transfersGuard;
std::condition_variable transferDone;
std::list<Submitted> &submittedTransfers() {
    static auto *submitted = new std::list<Submitted>;  // never destroyed: runners may outlive exit
    return *submitted;
}

libusb_transfer_status statusOf(int libusbCode) {
    switch (libusbCode) {
        case LIBUSB_SUCCESS:
            return LIBUSB_TRANSFER_COMPLETED;
        case LIBUSB_ERROR_TIMEOUT:
            return LIBUSB_TRANSFER_TIMED_OUT;
        case LIBUSB_ERROR_PIPE:
            return LIBUSB_TRANSFER_STALL;
        case LIBUSB_ERROR_NO_DEVICE:
            return LIBUSB_TRANSFER_NO_DEVICE;
        case LIBUSB_ERROR_OVERFLOW:
            return LIBUSB_TRANSFER_OVERFLOW;
        case LIBUSB_ERROR_INTERRUPTED:
            return LIBUSB_TRANSFER_CANCELLED;
        default:
            return LIBUSB_TRANSFER_ERROR;
    }
}

libusb_transfer *allocTransfer(int) {
    return static_cast<libusb_transfer *>(std::calloc(1, sizeof(libusb_transfer)));
}

void freeTransfer(libusb_transfer *transfer) { std::free(transfer); }

// An injected time-out still hands over a report that was waiting: a
// transfer that timed out after moving bytes. Busy and access refuse the
// submission; the other failures end the transfer with their status.
void runTransfer(libusb_transfer *transfer, Device *opened, int failure) {
    size_t got = 0;
    int rc = opened->readPipe(transfer->buffer, static_cast<size_t>(transfer->length),
                              failure ? 1 : transfer->timeout, &got);
    transfer->actual_length = static_cast<int>(got);
    transfer->status = statusOf(failure ? failure : libusbCodeOf(rc));
    std::lock_guard<std::mutex> lock(transfersGuard);
    for (Submitted &entry : submittedTransfers())
        if (entry.transfer == transfer) entry.done = true;
    transferDone.notify_all();
}

int submitTransfer(libusb_transfer *transfer) {
    int failure = injected("interrupt");
    if (failure == LIBUSB_ERROR_BUSY || failure == LIBUSB_ERROR_ACCESS) return failure;
    Device *opened = handleOf(transfer->dev_handle)->opened.get();
    if (!opened) return LIBUSB_ERROR_NO_DEVICE;
    std::lock_guard<std::mutex> lock(transfersGuard);
    submittedTransfers().push_back(Submitted{transfer, std::thread(), false});
    submittedTransfers().back().runner = std::thread(runTransfer, transfer, opened, failure);
    return LIBUSB_SUCCESS;
}

// The back end cancels only when it closes the device.
int cancelTransfer(libusb_transfer *transfer) {
    std::lock_guard<std::mutex> lock(transfersGuard);
    for (Submitted &entry : submittedTransfers())
        if (entry.transfer == transfer && !entry.done) {
            handleOf(transfer->dev_handle)->opened->cancelReads();
            return LIBUSB_SUCCESS;
        }
    return LIBUSB_ERROR_NOT_FOUND;
}

int handleEventsTimeoutCompleted(libusb_context *, timeval *tv, int *completed) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(tv->tv_sec) +
                 std::chrono::microseconds(tv->tv_usec);
    std::unique_lock<std::mutex> lock(transfersGuard);
    std::list<Submitted> &submitted = submittedTransfers();
    auto finished = [&] {
        for (const Submitted &entry : submitted)
            if (entry.done) return true;
        return *completed != 0;
    };
    transferDone.wait_until(lock, until, finished);
    // The callbacks run under the lock, so that every waiter reads its
    // completion flag under it too.
    for (auto it = submitted.begin(); it != submitted.end();) {
        auto next = std::next(it);
        if (it->done) {
            it->runner.join();
            it->transfer->callback(it->transfer);
            submitted.erase(it);
        }
        it = next;
    }
    transferDone.notify_all();
    return LIBUSB_SUCCESS;
}

int clearHalt(libusb_device_handle *, unsigned char) { return injected("clear_halt"); }

}  // namespace

int libusbErrorNamed(const std::string &name) {
    for (const auto &failure : kFailures)
        if (name == failure.name) return failure.code;
    return 0;
}

LibusbCalls simulatedLibusbCalls(std::shared_ptr<SimBus> sim) {
    {
        std::lock_guard<std::mutex> lock(guard);
        simulated = std::move(sim);
    }
    return LibusbCalls{
        init,
        exitContext,
        getDeviceList,
        freeDeviceList,
        getDeviceDescriptor,
        getActiveConfigDescriptor,
        getConfigDescriptor,
        freeConfigDescriptor,
        getBusNumber,
        getPortNumbers,
        openDevice,
        closeDevice,
        getDevice,
        setAutoDetach,
        claimInterface,
        releaseInterface,
        controlTransfer,
        clearHalt,
        allocTransfer,
        freeTransfer,
        submitTransfer,
        cancelTransfer,
        handleEventsTimeoutCompleted,
    };
}

}  // namespace usb
